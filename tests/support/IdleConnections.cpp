#include "IdleConnections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "LoopbackClient.h"

namespace tavotest {
namespace {

// The files a test process keeps besides the connections: its pipes, logs and
// libraries.
constexpr rlim_t otherFiles = 1024;

// Raises the soft limit only, and never lowers it. For 500 connections wanted is 1524, so a soft
// limit of 1024 is raised if the hard limit allows it.
void allowFiles(rlim_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = wanted;
    if (limit.rlim_max < wanted || ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error("the test needs RLIMIT_NOFILE of " + std::to_string(wanted));
}

}  // namespace

IdleConnections::IdleConnections(int port, std::size_t count) {
    allowFiles(count + otherFiles);
    sockets_.reserve(count);
    while (sockets_.size() < count) {
        const int sock = connectToLoopback(port);
        if (sock < 0) {
            const std::size_t made = sockets_.size();
            for (const int open : sockets_) ::close(open);
            throw std::runtime_error("connection " + std::to_string(made) + " to port " +
                                     std::to_string(port) + " failed");
        }
        sockets_.push_back(sock);
    }
}

IdleConnections::~IdleConnections() {
    for (const int sock : sockets_) ::close(sock);
}

}  // namespace tavotest
