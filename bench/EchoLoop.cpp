#include "EchoLoop.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

namespace tavobench {
namespace {

// The console's own receive buffer size and slice, so that the two loops differ only
// in what they do with a read.
constexpr std::size_t bufferSize = 350;
constexpr suseconds_t sliceMicroseconds = 10000;

bool readable(int fd) {
    timeval slice{0, sliceMicroseconds};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    return ::select(fd + 1, &set, nullptr, nullptr, &slice) > 0 && FD_ISSET(fd, &set);
}

}  // namespace

EchoLoop::EchoLoop(std::string devicePath, std::string reply)
    : devicePath_(std::move(devicePath)), reply_(std::move(reply)) {}

void EchoLoop::run() {
    stop_.store(false);
    const int fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t announced = ::write(fd, startLine.data(), startLine.size());
    unsigned char buffer[bufferSize];
    while (!stop_.load()) {
        if (!readable(fd) || ::read(fd, buffer, sizeof buffer) <= 0) continue;
        [[maybe_unused]] ssize_t written = ::write(fd, reply_.data(), reply_.size());
    }
    ::close(fd);
}

}  // namespace tavobench
