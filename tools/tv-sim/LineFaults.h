#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "FaultyWire.h"
#include "FrameScanner.h"
#include "WireFaultPlan.h"

// The faults of both directions of the simulated line. The frames the station sends
// are told apart and counted by command; what the set sends after a frame reached it,
// until the next frame does, is its reply to that frame.
class LineFaults {
public:
    using Clock = FaultyWire::Clock;

    explicit LineFaults(const WireFaultPlan& plan);

    // What of the station's bytes goes on towards the set by now.
    std::string toSet(std::string_view bytes, Clock::time_point now);
    // What of the set's bytes goes on towards the station by now.
    std::string fromSet(std::string_view bytes, Clock::time_point now);
    // When bytes a stall holds are next due.
    std::optional<Clock::time_point> nextRelease() const;
    // How long the cable stays pulled, once after the call in which an unplug struck;
    // what either direction held is lost then.
    std::optional<std::chrono::milliseconds> takeUnplug();

private:
    FrameScanner frames_;
    FaultyWire toSet_;
    FaultyWire fromSet_;
    std::array<unsigned, 256> framesOf_{};
};
