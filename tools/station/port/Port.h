#pragma once

#include <chrono>
#include <string>
#include <string_view>

// What a session talks to a set through: the station's serial port, or a stand-in that
// plays a set's replies (the fuzz target of the reply reader). Deadlines count in the
// port's own time, so that a stand-in can let a deadline pass without waiting for it.
class Port {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Port() = default;

    // Names the port in messages.
    virtual const std::string& path() const = 0;
    // Drops bytes that arrived before the next command, so that a late or stray byte is
    // never taken for that command's reply.
    virtual void discardInput() = 0;
    // Sends all bytes by the deadline.
    virtual void write(std::string_view bytes, Clock::time_point deadline) = 0;
    // Waits for bytes until the deadline and appends what one read gives; false when
    // nothing came in time.
    virtual bool readSome(std::string& into, Clock::time_point deadline) = 0;
    // The time the deadlines count in.
    virtual Clock::time_point now() const { return Clock::now(); }
};
