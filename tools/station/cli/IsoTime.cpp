/*
 * Turns a UTC date or time from the command line into text with milliseconds. The pattern checks
 * the shape and timegm the calendar; the finest part given then decides how far "after" moves the
 * result. The sum is done in milliseconds since the epoch, so carries into the next day or year
 * come out right.
 */
#include "IsoTime.h"

#include <cstdio>
#include <ctime>
#include <regex>

#include "Invocation.h"

std::string isoTime(const std::string& option, const std::string& text, bool after) {
    static const std::regex shape(
        R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?Z?)");
    std::smatch part;
    if (!std::regex_match(text, part, shape))
        Invocation::usage(option + " " + text +
                          ": not a UTC date or time as 2026-12-25 or 2026-12-25T19:30:00");
    // A part left out counts as 0, so a date alone means midnight.
    const auto number = [&](int index) { return part[index].matched ? std::stoi(part[index].str()) : 0; };
    std::tm fields{};
    fields.tm_year = number(1) - 1900;
    fields.tm_mon = number(2) - 1;
    fields.tm_mday = number(3);
    fields.tm_hour = number(4);
    fields.tm_min = number(5);
    fields.tm_sec = number(6);
    // timegm normalises what it is given, so it gets a copy and the fields as typed remain for
    // comparison.
    std::tm checked = fields;
    const std::time_t seconds = ::timegm(&checked);
    // timegm carries a day 32 into the next month: a date that changed was no date.
    if (seconds == -1 || checked.tm_mday != fields.tm_mday || checked.tm_mon != fields.tm_mon ||
        checked.tm_hour != fields.tm_hour || checked.tm_min != fields.tm_min ||
        checked.tm_sec != fields.tm_sec)
        Invocation::usage(option + " " + text + ": no such date or time");
    std::string digits = part[7].str();
    long long step = 86400000;  // what T names, in milliseconds
    if (part[7].matched) {
        // ".5" names a tenth: the step is 100 and the digits become "500", so with after the
        // result ends in ".600".
        step = digits.size() == 1 ? 100 : digits.size() == 2 ? 10 : 1;
        digits.resize(3, '0');
    } else if (part[6].matched) {
        step = 1000;
    } else if (part[4].matched) {
        step = 60000;
    }
    // 2026-12-31 with after adds 86400000 and gives 2027-01-01T00:00:00.000Z.
    const long long at =
        (long long)seconds * 1000 + (digits.empty() ? 0 : std::stoi(digits)) + (after ? step : 0);
    const auto whole = std::time_t(at / 1000);
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    char iso[96];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(at % 1000));
    return iso;
}
