/*
 * Parses the listening address, binds it and runs the HTTP server on a thread of its own for the
 * object's lifetime. The constructor installs the API first, then binds, then starts the thread,
 * and returns only once the server is running. The destructor stops the server and joins the
 * thread.
 */
#include "LineServer.h"

#include <arpa/inet.h>

#include <charconv>
#include <stdexcept>

#include "StationError.h"

namespace {

struct Address {
    std::string host;
    int port = 0;
};

Address parseAddress(const std::string& text) {
    // The last colon, as an IPv6 host has colons of its own: "[::1]:8080" splits into "[::1]" and
    // "8080".
    const std::size_t colon = text.rfind(':');
    const auto bad = [&] {
        return StationError(
            ExitStatus::Usage,
            "--listen " + text + ": not HOST:PORT (for example 127.0.0.1:8080 or [::1]:8080)");
    };
    if (colon == std::string::npos || colon == 0) throw bad();
    Address address;
    address.host = text.substr(0, colon);
    if (address.host.front() == '[') {
        // Fewer than three characters would be brackets with nothing between them.
        if (address.host.size() < 3 || address.host.back() != ']') throw bad();
        address.host = address.host.substr(1, address.host.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    const auto [end, failed] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    // The number must take up all the text after the colon, so "80a" is refused.
    if (port.empty() || failed != std::errc() || end != port.data() + port.size() || address.port < 0 ||
        address.port > 65535)
        throw bad();
    return address;
}

}  // namespace

LineServer::LineServer(LineSource& source, const std::string& address, std::ostream& err) : api_(source) {
    const Address where = parseAddress(address);
    host_ = where.host;
    api_.install(server_);
    try {
        // Set before the warning below, whose url() needs the real port when 0 was asked for.
        port_ = server_.bind(where.host, where.port);
    } catch (const std::runtime_error& error) {
        throw StationError(ExitStatus::PortFailure,
                           "--listen " + address + ": cannot be bound: " + error.what());
    }
    if (!loopback(where.host))
        err << "tavo-station: warning: the line's page is open to the network at " << url()
            << ": anyone who can reach this PC can read the line's results\n";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the thread listens would be lost.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LineServer::~LineServer() {
    // The stop has to come first, as the thread ends only when listening does.
    server_.stop();
    thread_.join();
}

std::string LineServer::url() const {
    const bool six = host_.find(':') != std::string::npos;
    return "http://" + (six ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "/";
}

bool LineServer::loopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr four{};
    if (::inet_pton(AF_INET, host.c_str(), &four) == 1) return (ntohl(four.s_addr) >> 24) == 127;
    in6_addr six{};
    return ::inet_pton(AF_INET6, host.c_str(), &six) == 1 && IN6_IS_ADDR_LOOPBACK(&six);
}
