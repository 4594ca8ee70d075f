/*
 * Points file descriptor 1 at /dev/null and later restores it from a duplicate, flushing stdio
 * before each switch so buffered text reaches its own destination.
 */
#include "QuietStdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tavobench {

QuietStdout::QuietStdout() {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return;
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ >= 0) ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

QuietStdout::~QuietStdout() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

}  // namespace tavobench
