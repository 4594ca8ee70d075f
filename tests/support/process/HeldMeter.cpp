/*
 * Relays requests and answers line by line between a Unix stream socket and a simulator's meter,
 * on one thread that accepts a station, serves it until either side ends and then accepts the
 * next. The test's thread steers it through held_ and closing_, both guarded by mutex_ and
 * announced through released_. station_ is atomic because the destructor reads it while the relay
 * thread sets it.
 */
#include "HeldMeter.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>

#include "MeterLine.h"

namespace toolstest {

namespace {

int listenAt(const std::string& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        if (listener >= 0) ::close(listener);
        throw std::runtime_error("cannot listen on " + path);
    }
    return listener;
}

// The next request line from the station, without its end; nothing once it has gone.
std::optional<std::string> nextLine(int fd, std::string& buffer) {
    for (;;) {
        // One recv may bring half a line or several, so the buffer is searched first: after
        // "read\nread\n" the second call returns without receiving.
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        char chunk[256];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

HeldMeter::HeldMeter(const std::string& path, std::string simulatorPath)
    : path_(path), simulatorPath_(std::move(simulatorPath)), listener_(listenAt(path)) {
    // Started last, once the socket listens and the members that serve uses are set up.
    thread_ = std::thread([this] { serve(); });
}

HeldMeter::~HeldMeter() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    // Each wait of the thread needs its own wake-up: the notification ends awaitRelease, the
    // shutdowns end accept4 and recv. Without them the join could block for good.
    released_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    ::shutdown(station_.load(), SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
}

void HeldMeter::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

void HeldMeter::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void HeldMeter::awaitRelease() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a release that came before the wait, and closing_ lets a held read
    // go when the test ends without releasing it.
    released_.wait(lock, [this] { return !held_ || closing_; });
}

void HeldMeter::serve() {
    for (;;) {
        const int station = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (station < 0) return;
        station_ = station;
        try {
            relay(station);
        } catch (const std::runtime_error&) {
            // The simulator is gone: the station sees its meter close.
        }
        station_ = -1;
        ::close(station);
    }
}

void HeldMeter::relay(int station) {
    // Each station gets a simulator connection of its own; when it cannot be made, the exception
    // ends in serve, which closes the station.
    MeterLine simulator(simulatorPath_);
    std::string buffer;
    while (const std::optional<std::string> request = nextLine(station, buffer)) {
        if (*request == "read") awaitRelease();
        // Far above the simulator's latency; the station's own limit is the one that
        // counts.
        simulator.send(*request);
        const std::optional<std::string> answer = simulator.answer(60s);
        if (!answer) return;
        const std::string line = *answer + "\n";
        if (::send(station, line.data(), line.size(), MSG_NOSIGNAL) < 0) return;
    }
}

}  // namespace toolstest
