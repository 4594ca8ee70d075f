/*
 * Turns system clock times into fixed-width UTC text, so that the cutoff for abandoned sets
 * compares with other such times as plain strings.
 */
#include "StoreTime.h"

#include <cstdio>
#include <ctime>

#include "ResultsStore.h"

std::string StoreTime::iso(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(when);
    // Cut to whole seconds before the conversion, since to_time_t may round: 12.3456 s gives 12
    // here and 345 as its milliseconds.
    const std::time_t whole = system_clock::to_time_t(floor<seconds>(ms));
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>((ms.time_since_epoch() % seconds(1)).count()));
    return text;
}

std::string StoreTime::now() { return iso(std::chrono::system_clock::now()); }

std::string StoreTime::abandonedBefore() {
    return iso(std::chrono::system_clock::now() - std::chrono::milliseconds(ResultsStore::abandonedAfterMs));
}
