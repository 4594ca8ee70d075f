/*
 * Builds the table of things a test can place at an output's path, each with a plain function that
 * makes it. A test takes a kind from the table and calls makeIn, which forms the path, runs the
 * kind's function and hands back either the path or the reason it failed. Link kinds first make
 * their target beside the link, under the name leadsTo gives.
 */
#include "TargetKind.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavotest {
namespace {

// Reads errno, so it has to run before another system call can change it.
std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

// The null device's numbers, on a node of the test's own.
std::string characterDevice(const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 ? "" : why("mknod");
}

std::string fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0 ? "" : why("mkfifo"); }

std::string folder(const std::string& path) {
    std::filesystem::create_directory(path);
    return "";
}

std::string socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating null that the zeroed address supplies: with a
    // 108-byte sun_path, 107 characters is the longest path.
    if (path.size() >= sizeof address.sun_path) return "the socket's path is too long";
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    std::string problem = bound ? "" : why("bind");
    // Closing the descriptor leaves the socket's name in the folder, which is what the test needs.
    if (fd >= 0) ::close(fd);
    return problem;
}

std::string linkTo(const std::string& path, std::string (*make)(const std::string&)) {
    const std::string target = TargetKind::leadsTo(path);
    // A null make leaves the target missing, which gives a dangling link.
    std::string problem = make ? make(target) : "";
    if (!problem.empty()) return problem;
    // The link holds only the target's file name and resolves in its own folder: /t/out points to
    // "target-of-out", that is /t/target-of-out.
    return ::symlink(std::filesystem::path(target).filename().c_str(), path.c_str()) == 0 ? ""
                                                                                          : why("symlink");
}

std::string file(const std::string& path) {
    std::ofstream(path) << "what was there before\n";
    return "";
}

}  // namespace

std::vector<TargetKind> TargetKind::all() {
    return {
        {"a character device", true, characterDevice},
        {"a FIFO", true, fifo},
        {"a folder", true, folder},
        {"a socket", true, socket},
        {"a name in a missing folder", true, [](const std::string&) { return std::string(); }, true},
        {"a link to a FIFO", true, [](const std::string& path) { return linkTo(path, fifo); }},
        {"a link to a character device", true,
         [](const std::string& path) { return linkTo(path, characterDevice); }},
        {"a link to a file", false, [](const std::string& path) { return linkTo(path, file); }},
        {"a dangling link to a new name", false,
         [](const std::string& path) { return linkTo(path, nullptr); }},
    };
}

std::string TargetKind::makeIn(const std::string& folder, const std::string& name, std::string& why) const {
    // The missing folder is never created here, so the path is returned although nothing can be
    // opened there.
    const std::string path = folder + (missingFolder ? "/missing/" : "/") + name;
    why = make(path);
    return why.empty() ? path : "";
}

std::string TargetKind::leadsTo(const std::string& path) {
    const std::filesystem::path named(path);
    return (named.parent_path() / ("target-of-" + named.filename().string())).string();
}

}  // namespace tavotest
