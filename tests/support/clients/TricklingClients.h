#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavotest {

// Clients of a TCP port on 127.0.0.1 that each send a request's head a byte at a time,
// a byte every interval, and never end it: the slow clients that try to hold a server's
// places. They trickle until release() (or their destruction). When the server closes
// one, what it wrote last is kept and, with reconnect, the client connects again and
// trickles anew, as a hostile client would.
class TricklingClients {
public:
    // Throws std::runtime_error when a connection cannot be made.
    TricklingClients(int port, std::size_t count, std::chrono::milliseconds interval, bool reconnect);
    ~TricklingClients();
    TricklingClients(const TricklingClients&) = delete;
    TricklingClients& operator=(const TricklingClients&) = delete;

    void release();
    // What the server wrote to each connection it closed, in the order it closed them.
    std::vector<std::string> closings() const;

private:
    struct Client {
        int sock = -1;
        std::size_t sent = 0;
        std::string answer;
    };

    void trickle();
    // Each client's next byte, after what the server wrote to it is read; a client the
    // server closed is closed here (and connected again).
    void step(Client& client);
    // Whether the server has closed the connection; what it wrote goes to answer.
    static bool closedByServer(Client& client);

    int port_;
    std::chrono::milliseconds interval_;
    bool reconnect_;
    std::vector<Client> clients_;
    std::vector<std::string> closings_;
    bool released_ = false;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace tavotest
