#pragma once

#include <chrono>
#include <string>

// The station's own clock, in the zone the process runs in (TZ): a shift's day and hours
// are local, while the store keeps UTC.
class LocalTime {
public:
    using Clock = std::chrono::system_clock;

    // The start of the local day that holds time: a shift's "today".
    static Clock::time_point startOfDay(Clock::time_point time);
    // The start of the local clock hour that holds time (an hour from a zone's half
    // hour, where it has one).
    static Clock::time_point startOfHour(Clock::time_point time);
    // The local clock's hour at time, "00" to "23".
    static std::string hour(Clock::time_point time);

    // The zone at time, as the page says it: its abbreviation ("JST") and its offset
    // from UTC.
    struct Zone {
        std::string name;
        long offsetSeconds = 0;
        // "+09:00"
        std::string offsetText() const;
    };
    static Zone zone(Clock::time_point time);
};
