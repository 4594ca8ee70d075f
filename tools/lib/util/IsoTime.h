#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

// The tools' times as they keep and show them: ISO 8601 in UTC with milliseconds,
// "2026-12-25T19:30:00.123Z", which sorts as text in every store engine; and the bounds
// of a span of time as a person writes them on the command line.
class IsoTime {
public:
    using Clock = std::chrono::system_clock;

    static std::string format(Clock::time_point time);
    static std::string now() { return format(Clock::now()); }
    // The time of text as format writes it; nothing for text of another shape, or for a
    // date or time that does not exist.
    static std::optional<Clock::time_point> parse(const std::string& text);

    // A bound as a person writes it: a UTC date, or a date and time to the minute, the
    // second or the millisecond ("2026-12-25", "2026-12-25T19:30", "2026-12-25 19:30:00.5Z").
    // Start: where what it names begins; End: where the next one begins, so that a span
    // runs from its start bound to before its end bound and a day given as both holds
    // the whole day. Throws IsoTimeError for anything else.
    enum class Edge { Start, End };
    static Clock::time_point bound(const std::string& text, Edge edge);
};

// What() says what is wrong, without the text: "no such date or time".
class IsoTimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
