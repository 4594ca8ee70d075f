/*
 * Opens a terminal device in raw mode and moves bytes through it. send repeats until the whole
 * view is written, and receive collects until the count or the deadline is reached, so a short
 * result means that the time ran out or the line stopped giving bytes.
 */
#include "SerialPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace toolstest {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SerialPeer::SerialPeer(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail("open " + path);
    // Raw mode turns off echo, line editing and newline translation, which would otherwise alter
    // binary bytes.
    termios raw{};
    if (::tcgetattr(fd_, &raw) != 0) fail("tcgetattr " + path);
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) fail("tcsetattr " + path);
}

SerialPeer::~SerialPeer() {
    if (fd_ >= 0) ::close(fd_);
}

void SerialPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

std::string SerialPeer::receive(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd peer{fd_, POLLIN, 0};
        if (::poll(&peer, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        // Never asks for more than is missing, so later bytes stay on the line: a count of 600
        // takes at most 512 first, then the other 88.
        const ssize_t got = ::read(fd_, chunk, std::min(sizeof chunk, count - received.size()));
        if (got <= 0) break;
        received.append(chunk, static_cast<std::size_t>(got));
    }
    return received;
}

}  // namespace toolstest
