/*
 * Output goes to a uniquely named temporary file, and finish() moves it to its destination. Unless
 * finish() succeeds, the destructor removes the temporary file and whatever stood at the path
 * stays.
 */
#include "WholeFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Invocation.h"
#include "StationError.h"

// mkstemp fills in the X's in place, so temporary_ then holds the real name. Being in the same
// directory keeps the later rename within one file system.
WholeFile::WholeFile(const std::string& path) : path_(path), temporary_(path + ".XXXXXX") {
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) Invocation::usage(path + ": cannot be written: " + std::strerror(errno));
    ::close(fd);
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
}

WholeFile::~WholeFile() {
    if (!done_) std::filesystem::remove(temporary_);
}

void WholeFile::finish() {
    // Closing comes before the check because buffered bytes may fail to be written only then.
    out_.close();
    if (!out_) throw StationError(ExitStatus::Refused, "cannot write " + path_);
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) throw StationError(ExitStatus::Refused, "cannot write " + path_ + ": " + error.message());
    done_ = true;
}
