/*
 * Sends requests over a Unix stream socket and cuts the byte stream that comes back into lines.
 * buffer_ carries what a read brought beyond the first line end, so the next call to answer can
 * return without touching the socket. exchange pairs a request with the next unread answer, so
 * earlier answers must be taken first for the two to match.
 */
#include "MeterLine.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace toolstest {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

MeterLine::MeterLine(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot connect to the meter at " + path + ": " + std::strerror(errno));
    }
}

MeterLine::~MeterLine() { ::close(fd_); }

void MeterLine::send(const std::string& request) {
    const std::string line = request + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error here, where SIGPIPE would by default end the
    // test process.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        fail("send to the meter");
}

std::optional<std::string> MeterLine::answer(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        // Rounded up, so 0.4 ms left still waits 1 ms; a negative rest becomes 0 below, because
        // poll would take it as no limit.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
            return std::nullopt;
        char chunk[256];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> MeterLine::exchange(const std::string& request) {
    send(request);
    return answer();
}

}  // namespace toolstest
