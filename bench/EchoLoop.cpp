/*
 * A minimal receive loop to measure the console against: run opens the device, announces itself,
 * then alternates between a bounded wait and a read until the stop flag is set. The bytes read are
 * dropped, since their arrival alone triggers answer, which sends the pieces the constructor
 * prepared.
 */
#include "EchoLoop.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <numeric>

namespace tavobench {
namespace {

// The console's own receive buffer size, slice and open flags, so that the loops
// differ from it only in what they do with a read.
constexpr std::size_t bufferSize = 350;
constexpr suseconds_t sliceMicroseconds = 10000;
constexpr int openFlags = O_RDWR | O_NOCTTY | O_NONBLOCK;

bool readable(int fd) {
    // select may change both the timeout and the set, so they are built anew for each call.
    timeval slice{0, sliceMicroseconds};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    return ::select(fd + 1, &set, nullptr, nullptr, &slice) > 0 && FD_ISSET(fd, &set);
}

void writeAll(int fd, const std::string& bytes) {
    [[maybe_unused]] ssize_t written = ::write(fd, bytes.data(), bytes.size());
}

}  // namespace

EchoLoop::EchoLoop(std::string devicePath) : devicePath_(std::move(devicePath)) {}

EchoLoop::EchoLoop(std::string devicePath, std::vector<std::string> replyPieces, Writes writes)
    : devicePath_(std::move(devicePath)), writes_(writes) {
    if (writes_ == Writes::OneWrite) {
        // Joined once here, so that answer has a single piece to write and no joining to do.
        replyPieces_.push_back(std::accumulate(replyPieces.begin(), replyPieces.end(), std::string()));
    } else {
        replyPieces_ = std::move(replyPieces);
    }
}

void EchoLoop::run() {
    stop_.store(false);
    const int fd = ::open(devicePath_.c_str(), openFlags);
    if (fd < 0) return;
    writeAll(fd, std::string(startLine));
    unsigned char buffer[bufferSize];
    while (!stop_.load()) {
        // A timeout, an error or an empty read leads back to the stop check, so an idle loop
        // notices a request within about one slice.
        if (!readable(fd) || ::read(fd, buffer, sizeof buffer) <= 0) continue;
        answer(fd);
    }
    ::close(fd);
}

void EchoLoop::answer(int fd) const {
    for (const std::string& piece : replyPieces_) {
        if (writes_ == Writes::OneWrite) {
            writeAll(fd, piece);
            continue;
        }
        const int pieceFd = ::open(devicePath_.c_str(), openFlags);
        if (pieceFd < 0) continue;
        writeAll(pieceFd, piece);
        ::close(pieceFd);
    }
}

}  // namespace tavobench
