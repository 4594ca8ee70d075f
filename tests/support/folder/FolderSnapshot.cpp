/*
 * Walks a folder and turns each entry into one text under its relative path, so that comparing two
 * snapshots is comparing two sorted maps of strings.
 */
#include "FolderSnapshot.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavotest {
namespace {

namespace fs = std::filesystem;

std::string kindOf(const fs::path& path) {
    struct stat status {};
    // Unlike stat, lstat describes a link itself, so a dangling link is still recorded as a link.
    if (::lstat(path.c_str(), &status) != 0) return "vanished";
    // to_string writes decimal: permissions 0644 appear as "mode 420".
    const std::string mode = " mode " + std::to_string(status.st_mode & 07777);
    if (S_ISLNK(status.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(status.st_mode)) return "folder" + mode;
    if (S_ISFIFO(status.st_mode)) return "FIFO" + mode;
    if (S_ISCHR(status.st_mode)) return "character device" + mode;
    if (S_ISSOCK(status.st_mode)) return "socket" + mode;
    if (!S_ISREG(status.st_mode)) return "other" + mode;
    std::ifstream in(path, std::ios::binary);
    return "file" + mode + ": " + std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

FolderSnapshot::FolderSnapshot(const std::string& folder) {
    // The iterator does not descend into linked folders by default.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries_[fs::relative(entry.path(), folder).string()] = kindOf(entry.path());
}

std::string FolderSnapshot::text() const {
    std::string text;
    // Only the message is cut to 80 characters; comparison uses the full text.
    for (const auto& [name, kind] : entries_) text += name + ": " + kind.substr(0, 80) + "\n";
    return text;
}

}  // namespace tavotest
