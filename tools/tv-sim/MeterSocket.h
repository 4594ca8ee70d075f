#pragma once

#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <thread>

#include "PanelMeter.h"

// The meter and pattern generator on a Unix-domain stream socket: one request a line,
// one answer a line, as PanelMeter answers them. A thread of its own serves every
// connection, several at once; a reading is answered once the meter's read time has
// passed (PanelMeter::readTime), and meanwhile the other connections are served as before. A connection's
// requests are answered in the order they came.
class MeterSocket {
public:
    // Listens at path. A socket left there by a simulator that has ended is replaced;
    // anything else at path is refused. Throws std::runtime_error when the socket
    // cannot be made.
    MeterSocket(std::string path, PanelMeter meter);
    // Stops serving, closes every connection and removes the socket.
    ~MeterSocket();
    MeterSocket(const MeterSocket&) = delete;
    MeterSocket& operator=(const MeterSocket&) = delete;

    const std::string& path() const { return path_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        std::string input;
        std::string output;
        // A reading under way: answered at this time.
        std::optional<Clock::time_point> readingDue;
        bool inputEnded = false;
        bool closed = false;
    };

    void listen();
    void serve();
    void serve(Client& client, short events);
    void accept();
    void receive(Client& client);
    void answerRequests(Client& client);
    void finishReading(Client& client);
    static void flush(Client& client);
    int millisecondsToNextReading() const;

    std::string path_;
    PanelMeter meter_;
    int listener_ = -1;
    int wake_ = -1;
    std::list<Client> clients_;
    std::thread server_;
};
