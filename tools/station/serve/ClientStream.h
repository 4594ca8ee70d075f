#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// A client's connection as httplib reads and writes it, with the server's bounds on
// every wait: a wait ends when the client has been idle for the idle time, when the
// request has taken its whole time (its head and body arrive, and its answer goes out,
// each within it, however the client trickles), or when the server stops.
class ClientStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        Clock::duration idle;
        Clock::duration request;
    };

    // stopping: whether the server is stopping.
    ClientStream(int sock, const Limits& limits, std::function<bool()> stopping);

    // Waits for the next request's first byte (one already read with the last counts);
    // false when the client stays idle or the server stops. The request's time starts
    // here.
    bool awaitRequest();
    // Whether the request's time ran out before it had arrived.
    bool timedOut() const { return timedOut_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

private:
    // Whether the socket is ready for events before deadline (and the idle time), in
    // slices so that a stop is seen.
    bool waitFor(short events, Clock::time_point deadline) const;

    int sock_;
    Limits limits_;
    std::function<bool()> stopping_;
    Clock::time_point readBy_;
    std::optional<Clock::time_point> writeBy_;
    mutable bool timedOut_ = false;
    // httplib reads a request's lines a byte at a time: they come from a buffer, which
    // may also hold the requests a client sent behind it.
    char buffer_[4096] = {};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};
