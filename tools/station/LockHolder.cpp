#include "LockHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace {

std::string commandName(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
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
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(place.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        if (makedev(major, minor) != file.st_dev || inode != file.st_ino || pid <= 0) continue;
        return LockHolder{pid, commandName(pid)};
    }
    return std::nullopt;
}
