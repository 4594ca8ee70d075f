#include "TricklingClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "LoopbackClient.h"

namespace tavotest {
namespace {

// A request line, then a header that never ends.
constexpr std::string_view head = "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Slow: ";

}  // namespace

TricklingClients::TricklingClients(int port, std::size_t count, std::chrono::milliseconds interval,
                                   bool reconnect)
    : port_(port), interval_(interval), reconnect_(reconnect), clients_(count) {
    for (Client& client : clients_) {
        client.sock = connectToLoopback(port);
        if (client.sock >= 0) continue;
        for (const Client& made : clients_)
            if (made.sock >= 0) ::close(made.sock);
        throw std::runtime_error("a connection to port " + std::to_string(port) + " failed");
    }
    thread_ = std::thread([this] { trickle(); });
}

TricklingClients::~TricklingClients() {
    release();
    thread_.join();
    for (const Client& client : clients_)
        if (client.sock >= 0) ::close(client.sock);
}

void TricklingClients::release() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    wake_.notify_all();
}

std::vector<std::string> TricklingClients::closings() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return closings_;
}

void TricklingClients::trickle() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return released_; })) {
        for (Client& client : clients_) step(client);
    }
}

void TricklingClients::step(Client& client) {
    if (client.sock < 0) return;
    if (!closedByServer(client)) {
        const char byte = client.sent < head.size() ? head[client.sent] : 'a';
        if (::send(client.sock, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
            ++client.sent;
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    }
    closings_.push_back(client.answer);
    ::close(client.sock);
    client = Client{};
    // A server that has gone is not connected again.
    if (reconnect_) client.sock = connectToLoopback(port_);
}

bool TricklingClients::closedByServer(Client& client) {
    char buffer[512];
    for (;;) {
        const ssize_t got = ::recv(client.sock, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            client.answer.append(buffer, static_cast<std::size_t>(got));
        } else {
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }
}

}  // namespace tavotest
