/*
 * Walks one directory level through a caller's filter and tells regular files from directories,
 * answering 1 or 0.
 */
#include "BrowsePath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

// Appends bare entry names without clearing the vector first. The filter sees the joined path, "."
// and ".." included, and a null filter selects nothing.
int BrowsePath(const char* path, std::vector<std::string>* names, int (*filter)(const char*)) {
    // Closed on every way out, also when appending a name runs out of memory.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path), ::closedir);
    if (dir == nullptr) {
        std::printf("[Error] Failed to open dir \"%s\"\n", path);
        return 0;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string fullPath = std::string(path) + "/" + entry->d_name;
        if (filter != nullptr && filter(fullPath.c_str()) != 0) names->emplace_back(entry->d_name);
    }
    return 1;
}

// Links are followed, so a link to a regular file counts; a failed stat gives 0.
int IsFile(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode) ? 1 : 0;
}

int IsDir(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}
