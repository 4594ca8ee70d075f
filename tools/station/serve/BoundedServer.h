#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "ClientStream.h"

// An HTTP server with a bounded number of clients: at most maxClients connections are
// served at once, each on a thread of its own, and a connection beyond them is answered
// 503 at once and closed, by the thread that accepts. A connection idle for the idle time
// (before a request, between requests, or within one) is closed, and a request that has
// not arrived whole within the request time is answered 408 and closed, however its
// client trickles: so that no client holds a place for long, and a new client is
// answered while thousands of them are open. httplib's own thread pool would queue every
// connection behind the idle ones. Requests sent one behind the other without waiting
// are answered in their order. A stop ends every connection within a fraction of a
// second, whatever its client does.
class BoundedServer : public httplib::Server {
public:
    static constexpr std::size_t maxClients = 64;
    static constexpr ClientStream::Limits defaultLimits{std::chrono::seconds(5), std::chrono::seconds(10)};

    explicit BoundedServer(const ClientStream::Limits& limits = defaultLimits);

    // Binds host:port (port 0: one the system picks) with a listening queue as long as
    // the system allows, and returns the port. An address another server holds is
    // refused, never shared. Throws std::runtime_error saying why it cannot be bound
    // ("address in use", ...).
    int bind(const std::string& host, int port);

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(socket_t sock);
    bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

    ClientStream::Limits limits_;
};
