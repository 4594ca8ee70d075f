#pragma once

#include <chrono>
#include <string>

// The store's times: ISO 8601 in UTC with milliseconds ("2026-12-25T19:30:00.123Z"),
// which sort as text in every engine.
class StoreTime {
public:
    static std::string iso(std::chrono::system_clock::time_point when);
    static std::string now();
    // A set that started and never ended, with no progress since this time, reads back
    // as "abandoned".
    static std::string abandonedBefore();
};
