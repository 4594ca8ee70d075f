/*
 * Serves one PanelMeter to several socket clients from a single thread built around poll. The
 * constructor makes the eventfd and the listening socket before it starts that thread; from then
 * until the join in the destructor, clients_ and meter_ are used by that thread alone, so they
 * need no mutex. Received bytes gather in a client's input, whole lines go through answerRequests
 * to the meter, and the answers wait in output until flush has sent them. A reading that takes
 * time holds back its own client until readingDue, which also sets poll's timeout.
 */
#include "MeterSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

MeterSocket::MeterSocket(std::string path, PanelMeter meter)
    : path_(std::move(path)), meter_(std::move(meter)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) fail("eventfd");
    // The destructor does not run when a constructor throws, so the eventfd has to be closed here.
    try {
        listen();
    } catch (...) {
        ::close(wake_);
        throw;
    }
    server_ = std::thread([this] { serve(); });
}

MeterSocket::~MeterSocket() {
    const eventfd_t stop = 1;
    ::eventfd_write(wake_, stop);
    // The thread uses the clients and both descriptors until it returns, so the join comes before
    // anything is closed.
    server_.join();
    for (const auto& client : clients_) ::close(client.fd);
    ::close(listener_);
    ::close(wake_);
    ::unlink(path_.c_str());
}

// The set folder's lock keeps every other live simulator away from this path, so a
// socket found there is one a simulator left when it ended.
void MeterSocket::listen() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, because the terminating null needs a byte: with Linux's
    // 108-byte sun_path the longest path is 107.
    if (path_.size() >= sizeof address.sun_path)
        throw std::runtime_error("the meter's socket path " + path_ + " is too long for a socket");
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    struct stat existing {};
    // lstat does not follow a symbolic link, so a link at the path counts as something in the way,
    // even one to a socket.
    if (::lstat(path_.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            throw std::runtime_error(path_ + " is in the way of the meter's socket");
        if (::unlink(path_.c_str()) != 0) fail("cannot remove the old meter socket " + path_);
    }
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) fail("socket");
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0) {
        // close may change errno, and fail builds its message from it.
        const int error = errno;
        ::close(listener_);
        errno = error;
        fail("cannot listen at " + path_);
    }
}

void MeterSocket::serve() {
    for (;;) {
        // Rebuilt every round: wake_ at 0, listener_ at 1, then the clients in list order, which
        // the loop below relies on to pair them.
        std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& client : clients_) {
            // After the end of input a socket stays readable, so asking for POLLIN again would
            // make poll return at once each time. POLLHUP and POLLERR are reported even when no
            // events are asked for.
            const auto events =
                static_cast<short>((client.inputEnded ? 0 : POLLIN) | (client.output.empty() ? 0 : POLLOUT));
            watched.push_back({client.fd, events, 0});
        }
        if (::poll(watched.data(), watched.size(), millisecondsToNextReading()) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "tavo-tv-sim: the meter stops: poll: %s\n", std::strerror(errno));
            return;
        }
        if (watched[0].revents != 0) return;
        if (watched[1].revents != 0) accept();
        auto event = watched.begin() + 2;
        for (auto& client : clients_) {
            // Clients accepted just now have no entry yet.
            if (event == watched.end()) break;
            // Called without events as well: a reading falls due by poll's timeout, not by
            // anything on the socket.
            serve(client, (event++)->revents);
        }
        // Clients leave the list only after the round, so the pairing by position holds throughout
        // it.
        std::erase_if(clients_, [](const Client& client) {
            if (client.closed) ::close(client.fd);
            return client.closed;
        });
    }
}

// A client that has sent all it will (its end shut for writing) still gets the
// answers to what it sent; one that has gone is dropped.
void MeterSocket::serve(Client& client, short events) {
    // A hang-up is first treated as input, since bytes sent before it may still be unread.
    if (!client.inputEnded && (events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        receive(client);
    } else if ((events & (POLLHUP | POLLERR)) != 0) {
        client.closed = true;
    }
    if (client.readingDue && Clock::now() >= *client.readingDue) finishReading(client);
    flush(client);
    if (client.inputEnded && !client.readingDue && client.output.empty()) client.closed = true;
}

void MeterSocket::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        clients_.emplace_back().fd = fd;
    }
}

void MeterSocket::receive(Client& client) {
    char chunk[512];
    // At most 512 bytes a round; poll reports the rest again next time, so one busy client cannot
    // hold up the others.
    const ssize_t got = ::recv(client.fd, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        client.inputEnded = true;
        return;
    }
    client.input.append(chunk, static_cast<std::size_t>(got));
    answerRequests(client);
}

// Up to the first reading that has to wait for the meter.
void MeterSocket::answerRequests(Client& client) {
    // Requests behind a waiting reading stay in input. With a latency of 500 ms, "read" followed
    // by "truth" gives no answer for 500 ms, then both in that order.
    while (!client.readingDue) {
        const auto end = client.input.find('\n');
        if (end == std::string::npos) return;
        const std::string request = client.input.substr(0, end);
        client.input.erase(0, end + 1);
        if (PanelMeter::isReading(request)) {
            const auto time = meter_.readTime();
            if (time.count() > 0) {
                client.readingDue = Clock::now() + time;
                return;
            }
        }
        client.output += meter_.answer(request) + "\n";
    }
}

void MeterSocket::finishReading(Client& client) {
    // Reset first, or answerRequests would return at once and leave the queued requests
    // unanswered. The light is read now, when the time is up, so a pattern another client has set
    // meanwhile counts.
    client.readingDue.reset();
    client.output += meter_.answer("read") + "\n";
    answerRequests(client);
}

void MeterSocket::flush(Client& client) {
    if (client.closed || client.output.empty()) return;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process.
    const ssize_t sent = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EINTR) client.closed = true;
        return;
    }
    // What the socket did not take stays in output and makes the next poll wait for POLLOUT.
    client.output.erase(0, static_cast<std::size_t>(sent));
}

// Gives poll's timeout: -1, no limit, without a pending reading. Rounding up avoids waking early
// and spinning, so 0.4 ms becomes 1 ms; an overdue reading gives 0, since a negative value would
// wait for ever.
int MeterSocket::millisecondsToNextReading() const {
    std::optional<Clock::time_point> next;
    for (const auto& client : clients_) {
        if (client.readingDue && (!next || *client.readingDue < *next)) next = client.readingDue;
    }
    if (!next) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}
