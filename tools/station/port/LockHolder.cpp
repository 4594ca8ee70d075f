#include "LockHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

std::string commandName(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

struct LockedFile {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long inode = 0;
};

// Reads one number of a lock's place and the separator after it, if one is expected.
bool readField(const char*& at, const char* end, auto& value, int base, bool separated) {
    const auto [next, error] = std::from_chars(at, end, value, base);
    if (error != std::errc()) return false;
    at = next;
    if (!separated) return at == end;
    if (at == end || *at != ':') return false;
    ++at;
    return true;
}

// "MAJOR:MINOR:INODE", the first two in hex; empty unless the whole text is one.
std::optional<LockedFile> lockedFile(std::string_view place) {
    LockedFile file;
    const char* at = place.data();
    const char* end = at + place.size();
    if (readField(at, end, file.major, 16, true) && readField(at, end, file.minor, 16, true) &&
        readField(at, end, file.inode, 10, false)) {
        return file;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LockHolder> LockHolder::of(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) return std::nullopt;
    // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 00:1a:7 0 EOF": the device's major
    // and minor numbers in hex, then the inode in decimal. Waiting requests ("1: -> FLOCK
    // ...") hold nothing.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, place;
        int pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> place) || kind != "FLOCK") continue;
        const auto locked = lockedFile(place);
        if (!locked || makedev(locked->major, locked->minor) != file.st_dev || locked->inode != file.st_ino ||
            pid <= 0) {
            continue;
        }
        return LockHolder{pid, commandName(pid)};
    }
    return std::nullopt;
}

std::optional<LockHolder> LockHolder::ofLockFile(const std::string& lockFile) {
    std::ifstream file(lockFile, std::ios::binary);
    std::string content(16, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(file.gcount()));
    int pid = 0;
    if (content.size() == sizeof pid) {
        std::memcpy(&pid, content.data(), sizeof pid);
    } else {
        const auto first = content.find_first_not_of(' ');
        if (first == std::string::npos) return std::nullopt;
        const auto [end, error] =
            std::from_chars(content.data() + first, content.data() + content.size(), pid);
        if (error != std::errc() || (end != content.data() + content.size() && *end != '\n'))
            return std::nullopt;
    }
    // Signal 0 asks only whether the process is there; EPERM says it is, another user's.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return std::nullopt;
    return LockHolder{pid, commandName(pid)};
}

std::string LockHolder::inUse(int fd) {
    std::optional<LockHolder> holder = of(fd);
    if (!holder) {
        std::error_code failed;
        const std::filesystem::path device =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), failed);
        if (!failed) holder = ofLockFile("/var/lock/LCK.." + device.filename().string());
    }
    return holder ? "in use by " + holder->described() : "in use: another program holds its lock";
}

std::string LockHolder::described() const {
    const std::string process = " (process " + std::to_string(pid) + ")";
    // flock locks belong to open files, not to threads: a set of this line whose port
    // is the same device has it, and /proc/locks names this process.
    if (pid == ::getpid()) {
        return (program.empty() ? std::string("this program") : program) + process +
               ", this station itself: another set of this line has the same device open";
    }
    if (program == "tavo-station") return "another station" + process;
    if (program.empty()) return "another program" + process;
    return program + process;
}
