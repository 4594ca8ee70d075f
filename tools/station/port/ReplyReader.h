#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "Port.h"

// Collects one reply of the set from the port. The reply's deadline is the station's
// timeout counted from the moment the frame was sent; every wait ends there, so a
// command never takes longer than its timeout, and a reply whose shape is complete is
// taken at once, without waiting for the deadline.
class ReplyReader {
public:
    // How long the line must stay quiet before a reply of unknown length counts as
    // over. The set sends each reply without pauses (about 87 µs a byte at 115200
    // baud), so a tenth of a second is far beyond any gap inside one reply.
    static constexpr std::chrono::milliseconds quietGap{100};

    ReplyReader(Port& port, std::chrono::milliseconds timeout);

    // Reads until at least count bytes have arrived; false when the deadline came first.
    bool awaitBytes(std::size_t count);
    // Reads until the reply holds count line ends.
    bool awaitLines(std::size_t count);
    // Reads whatever follows until the wire has been quiet for quietGap (or the
    // deadline). Used where the reply may or may not go on.
    void awaitQuiet();
    // Reads the first byte by the deadline, then until quiet; false when nothing came.
    bool awaitAnything();

    const std::string& received() const { return received_; }

private:
    // One read before the given time; false when nothing came.
    bool readBefore(Port::Clock::time_point until);

    Port& port_;
    Port::Clock::time_point deadline_;
    std::string received_;
};
