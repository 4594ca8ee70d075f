#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

// An exclusive lock on a file that says a live simulator holds something (a set
// folder, a station link). The kernel releases it when its holder dies, however it
// dies, so a lock left by a killed simulator never blocks the next one. The holder
// removes the file when it lets go; a taker checks that the file it locked is still
// the one at the path, so a removal never lets two hold the same lock.
class LockFile {
public:
    // Takes the lock at path, creating the file, and writes this process's id into it.
    // Null when a live process holds it (holder then names that process, when known).
    // Throws std::runtime_error when the file cannot be made.
    static std::unique_ptr<LockFile> tryTake(const std::string& path, pid_t* holder = nullptr);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

private:
    LockFile(std::string path, int fd);

    std::string path_;
    int fd_;
};
