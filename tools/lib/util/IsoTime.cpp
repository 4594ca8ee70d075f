#include "IsoTime.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <regex>

namespace {

// A date and time in UTC, its month and day counted from one.
struct UtcFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// timegm carries a day 32 into the next month: fields that came back changed named no
// time.
std::optional<IsoTime::Clock::time_point> timeOf(const UtcFields& fields) {
    std::tm utc{};
    utc.tm_year = fields.year - 1900;
    utc.tm_mon = fields.month - 1;
    utc.tm_mday = fields.day;
    utc.tm_hour = fields.hour;
    utc.tm_min = fields.minute;
    utc.tm_sec = fields.second;
    const std::tm asked = utc;
    const std::time_t seconds = ::timegm(&utc);
    if (utc.tm_year != asked.tm_year || utc.tm_mon != asked.tm_mon || utc.tm_mday != asked.tm_mday ||
        utc.tm_hour != asked.tm_hour || utc.tm_min != asked.tm_min || utc.tm_sec != asked.tm_sec)
        return std::nullopt;
    return IsoTime::Clock::from_time_t(seconds);
}

}  // namespace

std::string IsoTime::format(Clock::time_point time) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time);
    const std::time_t whole = Clock::to_time_t(floor<seconds>(ms));
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>((ms - floor<seconds>(ms)).count()));
    return text;
}

std::optional<IsoTime::Clock::time_point> IsoTime::parse(const std::string& text) {
    // Each field's place, width, and the character after it. Read by hand rather than
    // by a pattern: the page reads every row's times this way.
    constexpr struct {
        std::size_t at, width;
        char after;
    } places[] = {{0, 4, '-'},  {5, 2, '-'},  {8, 2, 'T'}, {11, 2, ':'},
                  {14, 2, ':'}, {17, 2, '.'}, {20, 3, 'Z'}};
    if (text.size() != 24) return std::nullopt;
    int values[7] = {};
    for (std::size_t i = 0; i < 7; ++i) {
        const char* first = text.data() + places[i].at;
        const char* last = first + places[i].width;
        if (*first < '0' || *first > '9') return std::nullopt;  // from_chars would take a sign
        const auto [end, failed] = std::from_chars(first, last, values[i]);
        if (failed != std::errc() || end != last || *last != places[i].after) return std::nullopt;
    }
    const auto whole = timeOf({values[0], values[1], values[2], values[3], values[4], values[5]});
    if (!whole) return std::nullopt;
    return *whole + std::chrono::milliseconds(values[6]);
}

IsoTime::Clock::time_point IsoTime::bound(const std::string& text, Edge edge) {
    static const std::regex shape(
        R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?Z?)");
    std::smatch part;
    if (!std::regex_match(text, part, shape))
        throw IsoTimeError("not a UTC date or time as 2026-12-25 or 2026-12-25T19:30:00");
    const auto number = [&](int index) { return part[index].matched ? std::stoi(part[index].str()) : 0; };
    const auto whole = timeOf({number(1), number(2), number(3), number(4), number(5), number(6)});
    if (!whole) throw IsoTimeError("no such date or time");
    // What the text names, by the last field it gives; a fraction is of a second, so
    // ".5" names the tenth of a second from 500 ms.
    std::string fraction = part[7].str();
    std::chrono::milliseconds named = std::chrono::hours(24);
    if (part[7].matched) {
        named = std::chrono::milliseconds(fraction.size() == 1 ? 100 : fraction.size() == 2 ? 10 : 1);
        fraction.resize(3, '0');
    } else if (part[6].matched) {
        named = std::chrono::seconds(1);
    } else if (part[4].matched) {
        named = std::chrono::minutes(1);
    }
    const auto start = *whole + std::chrono::milliseconds(fraction.empty() ? 0 : std::stoi(fraction));
    return edge == Edge::Start ? start : start + named;
}
