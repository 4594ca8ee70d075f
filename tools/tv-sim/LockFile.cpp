/*
 * Lets one process at a time hold a path, through an exclusive flock on a file there that also
 * carries the holder's process id. Taking it means opening, locking, checking that the path still
 * names the locked file, and writing the id; the object then owns the descriptor until its
 * destructor removes the file.
 */
#include "LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Compares device and inode, since a file removed and made again under the same path is another
// file, and a lock on the old one excludes nobody.
bool stillNamed(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

pid_t holderOf(int fd) {
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    // Gives 0 when the file is still empty, as between the holder's lock and its write.
    return length > 0 ? static_cast<pid_t>(std::strtol(text, nullptr, 10)) : 0;
}

}  // namespace

std::unique_ptr<LockFile> LockFile::tryTake(const std::string& path, pid_t* holder) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) fail("cannot make the lock file " + path);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Kept because reading the holder and closing the descriptor can both change errno.
            const int error = errno;
            if (holder != nullptr) *holder = holderOf(fd);
            ::close(fd);
            if (error == EWOULDBLOCK) return nullptr;
            errno = error;
            fail("cannot lock " + path);
        }
        // The holder before may have removed the file between the open and the lock.
        if (!stillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
            ::close(fd);
            fail("cannot write the lock file " + path);
        }
        return std::unique_ptr<LockFile>(new LockFile(path, fd));
    }
}

LockFile::LockFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

// The name goes while the lock is still held. A process that had already opened the file gets the
// lock only after the close, and stillNamed then sends it round to open a new one.
LockFile::~LockFile() {
    ::unlink(path_.c_str());
    ::close(fd_);
}
