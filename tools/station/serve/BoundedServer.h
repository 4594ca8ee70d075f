#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <string>

// An HTTP server with a bounded number of clients: at most maxClients connections are
// served at once, each on a thread of its own, and a connection beyond them is answered
// 503 at once and closed, by the thread that accepts. A connection idle for idleSeconds
// (before a request, between requests, or within one) is closed, so that idle
// connections hold their places for a bounded time and a new client is answered while
// thousands of them are open. httplib's own thread pool would queue every connection
// behind the idle ones.
class BoundedServer : public httplib::Server {
public:
    static constexpr std::size_t maxClients = 64;
    static constexpr time_t idleSeconds = 5;

    BoundedServer();

    // Binds host:port (port 0: one the system picks) with a listening queue as long as
    // the system allows; returns the port, or -1.
    int bind(const std::string& host, int port);

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(socket_t sock);
};
