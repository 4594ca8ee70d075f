/*
 * Turns a system clock time into fixed-width UTC text with milliseconds and back again. Parsing is
 * strict about shape, as format always pads its fields, and the fixed width is what lets other
 * code compare such texts as strings.
 */
#include "IsoTime.h"

#include <charconv>
#include <cstdio>
#include <ctime>

std::string IsoTime::format(Clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::optional<IsoTime::Clock::time_point> IsoTime::parse(const std::string& text) {
    // "2026-12-25T19:30:00.123Z": each field's place, width, and the character after it.
    constexpr struct {
        std::size_t at, width;
        char after;
    } fields[] = {{0, 4, '-'},  {5, 2, '-'},  {8, 2, 'T'}, {11, 2, ':'},
                  {14, 2, ':'}, {17, 2, '.'}, {20, 3, 'Z'}};
    // Checked before any field is read: the last separator is at index 23, so a shorter text would
    // be read past its end.
    if (text.size() != 24) return std::nullopt;
    int values[7] = {};
    for (std::size_t i = 0; i < 7; ++i) {
        const char* first = text.data() + fields[i].at;
        const char* last = first + fields[i].width;
        const auto [end, failed] = std::from_chars(first, last, values[i]);
        // Stopping short of the field's width is a failure too, so "1x" is not taken as 1.
        if (failed != std::errc() || end != last || *last != fields[i].after) return std::nullopt;
    }
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0: 2026-12 is held as 126 and 11.
    utc.tm_year = values[0] - 1900;
    utc.tm_mon = values[1] - 1;
    utc.tm_mday = values[2];
    utc.tm_hour = values[3];
    utc.tm_min = values[4];
    utc.tm_sec = values[5];
    // timegm reads the fields as UTC, where mktime would shift them by the station's own zone.
    return Clock::from_time_t(::timegm(&utc)) + std::chrono::milliseconds(values[6]);
}
