#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "WireFaultPlan.h"

// One direction of the simulated line with the faults asked for it: bytes go in as
// they leave their sender and come out as the receiver's end of a bad cable would
// hand them on. The line says where the bytes lie (which frame or reply they belong
// to), so that a placed fault finds its byte. Each fault struck is told on standard
// output. A stall holds the bytes from its place on; nothing is lost behind it.
class FaultyWire {
public:
    using Clock = std::chrono::steady_clock;

    FaultyWire(WireFaultPlan::Direction direction, const WireFaultPlan& plan);

    // The bytes after this are byte first, first + 1, ... of the nth frame of the
    // command (the wire to the set), or of the nth reply to it (the wire from it).
    void beginMessage(std::uint8_t command, unsigned nth, std::size_t first);
    // The bytes after this belong to no frame or reply.
    void endMessage();

    // Puts the bytes through the faults and returns those that go on by now. When an
    // unplug strikes, the byte it struck and the rest are lost and takeUnplug() says
    // for how long.
    std::string carry(std::string_view bytes, Clock::time_point now);
    // When the oldest byte a stall holds is due; nothing when none is held.
    std::optional<Clock::time_point> nextRelease() const;
    // How long the cable stays pulled, once after the carry in which an unplug struck.
    std::optional<std::chrono::milliseconds> takeUnplug();
    bool unplugStruck() const { return unplug_.has_value(); }
    // Loses what the stalls hold: the cable was pulled.
    void discardHeld();

private:
    struct Message {
        std::uint8_t command;
        unsigned nth;
        std::size_t next;
        bool started;
    };
    struct Strikes {
        std::optional<std::chrono::milliseconds> unplug;
        std::optional<std::chrono::milliseconds> stall;
        std::optional<unsigned> garbage;
        std::optional<unsigned> flipBit;
        bool drop = false;
        bool dup = false;
        // One fault more at this byte; value is the bit flipped or the garbage byte.
        void add(WireFaultPlan::Action action, unsigned value, std::chrono::milliseconds lasting);
    };
    struct Held {
        Clock::time_point due;
        std::string bytes;
    };

    Strikes strikesHere();
    void strikePlaced(Strikes& strikes) const;
    void strikeRates(Strikes& strikes);
    double draw();
    void put(char byte, std::string& ready);
    void pause(std::chrono::milliseconds lasting, Clock::time_point now);
    void releaseDue(Clock::time_point now, std::string& ready);
    void tell(const std::string& what) const;
    std::string where() const;

    WireFaultPlan::Direction direction_;
    std::vector<WireFaultPlan::Rate> rates_;
    std::vector<WireFaultPlan::Placed> placed_;
    std::mt19937_64 draws_;
    std::optional<Message> message_;
    std::deque<Held> held_;
    std::optional<std::chrono::milliseconds> unplug_;
};
