#pragma once

#include <chrono>
#include <optional>
#include <string>

// The results store's times: ISO 8601 in UTC with milliseconds, "2026-12-25T19:30:00.123Z".
class IsoTime {
public:
    using Clock = std::chrono::system_clock;

    static std::string format(Clock::time_point time);
    // Nothing for text of another shape.
    static std::optional<Clock::time_point> parse(const std::string& text);
};
