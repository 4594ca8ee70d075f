#pragma once

#include <cstddef>
#include <vector>

namespace tavotest {

// Connections to a TCP port on 127.0.0.1 that send nothing, closed when this is
// destroyed: the clients that open a connection and leave it idle. The process's file
// limit is raised for them first.
class IdleConnections {
public:
    // Throws std::runtime_error when the file limit cannot be raised that far or a
    // connection cannot be made.
    IdleConnections(int port, std::size_t count);
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    const std::vector<int>& sockets() const { return sockets_; }

private:
    std::vector<int> sockets_;
};

}  // namespace tavotest
