/*
 * Reads and writes a connected socket for httplib and puts a deadline on each wait. Reading,
 * writing and waiting for a request all go through waitFor, which polls in short slices so that a
 * stop is noticed. awaitRequest starts the time for one request, so it has to run before each
 * request on a kept connection; bytes still buffered carry over to that next request.
 */
#include "ClientStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// How soon a wait sees that the server stops.
constexpr std::chrono::milliseconds stopCheck{200};

void addressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

}  // namespace

ClientStream::ClientStream(int sock, const Limits& limits, std::function<bool()> stopping)
    : sock_(sock), limits_(limits), stopping_(std::move(stopping)), readBy_(Clock::now() + limits.request) {}

bool ClientStream::awaitRequest() {
    if (start_ == end_ && !waitFor(POLLIN, Clock::time_point::max())) return false;
    readBy_ = Clock::now() + limits_.request;
    // The answer's time stays unset until its first write, so that a request slow to arrive does
    // not use it up.
    writeBy_.reset();
    return true;
}

bool ClientStream::is_readable() const {
    if (start_ < end_) return true;
    const bool ready = waitFor(POLLIN, readBy_);
    // Only the request's time running out sets the flag. With limits of 5 s idle and 10 s request,
    // a silent client fails after 5 s without it, while one sending a byte each second fails at 10
    // s with it.
    if (!ready && Clock::now() >= readBy_) timedOut_ = true;
    return ready;
}

bool ClientStream::is_writable() const {
    return !timedOut_ && waitFor(POLLOUT, writeBy_.value_or(Clock::now() + limits_.request));
}

ssize_t ClientStream::read(char* ptr, size_t size) {
    if (start_ == end_) {
        if (!is_readable()) return -1;
        const ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, 0);
        // Zero (the client closed) or an error goes straight back, and the buffer stays empty.
        if (got <= 0) return got;
        start_ = 0;
        end_ = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(size, end_ - start_);
    std::copy_n(buffer_ + start_, count, ptr);
    start_ += count;
    return static_cast<ssize_t>(count);
}

// A request whose time ran out is answered by the server's 408, not by what httplib
// makes of the part that came.
ssize_t ClientStream::write(const char* ptr, size_t size) {
    if (!writeBy_) writeBy_ = Clock::now() + limits_.request;
    if (!is_writable()) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
}

void ClientStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    addressOf(sock_, true, ip, port);
}

void ClientStream::get_local_ip_and_port(std::string& ip, int& port) const {
    addressOf(sock_, false, ip, port);
}

bool ClientStream::waitFor(short events, Clock::time_point deadline) const {
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = std::min(deadline, start + limits_.idle);
    for (Clock::time_point now = start; now < until && !stopping_(); now = Clock::now()) {
        // The last slice is rounded up to a whole millisecond below: rounded down, it would become
        // a timeout of 0 and the loop would spin until the deadline.
        const auto slice = std::min<Clock::duration>(until - now, stopCheck);
        pollfd entry{sock_, events, 0};
        const int ready =
            ::poll(&entry, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}
