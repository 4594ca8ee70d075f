#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace toolstest {

using namespace std::chrono_literals;

// A serial program's end of a port: opened raw, as a station opens it.
class SerialPeer {
public:
    explicit SerialPeer(const std::string& path);
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    void send(std::string_view bytes);
    // Reads until count bytes have come or the limit passes; returns what came.
    std::string receive(std::size_t count, std::chrono::milliseconds limit = 2000ms);

private:
    int fd_ = -1;
};

}  // namespace toolstest
