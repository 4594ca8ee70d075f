#pragma once

#include <ostream>
#include <string>
#include <thread>

#include "BoundedServer.h"
#include "LineSource.h"
#include "StationApi.h"

// The line's page and its API served on a thread of its own from a source of sets, until
// it is destroyed.
class LineServer {
public:
    static constexpr const char* defaultAddress = "127.0.0.1:8080";

    // address: "HOST:PORT" ("[::1]:8080" for IPv6; port 0: one the system picks). A
    // host other than loopback is served with a warning on err, as it opens the page to
    // the network. Throws StationError: Usage for a bad spelling, PortFailure when the
    // address cannot be bound (saying why: "address in use" when another server holds
    // it).
    LineServer(LineSource& source, const std::string& address, std::ostream& err);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    int port() const { return port_; }
    // "http://HOST:PORT/"
    std::string url() const;

    static bool loopback(const std::string& host);

private:
    StationApi api_;
    BoundedServer server_;
    std::string host_;
    int port_ = -1;
    std::thread thread_;
};
