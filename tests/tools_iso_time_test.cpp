// The tools' one ISO 8601 time: the text it writes, the text it reads back and what it
// refuses, and the bounds a person gives on the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "IsoTime.h"

namespace {

using std::chrono::milliseconds;

// Takes milliseconds since the epoch, negative for times before it. The conversion to the clock's
// duration is implicit, so with an integer clock this compiles only while the clock counts in
// milliseconds or finer.
IsoTime::Clock::time_point at(long long ms) { return IsoTime::Clock::time_point(milliseconds(ms)); }

// Milliseconds since the epoch and their text, worked out by hand.
const struct {
    long long ms;
    const char* text;
} formatted[] = {
    {0, "1970-01-01T00:00:00.000Z"},
    {1798227000123, "2026-12-25T19:30:00.123Z"},
    {951782400999, "2000-02-29T00:00:00.999Z"},
    {1830297599999, "2027-12-31T23:59:59.999Z"},
    // Before the epoch the milliseconds still count up from the whole second before.
    {-1, "1969-12-31T23:59:59.999Z"},
    {-86400000, "1969-12-31T00:00:00.000Z"},
};

TEST(IsoTime, FormatsUtcWithMillisecondsAndParsesItBack) {
    for (const auto& time : formatted) {
        SCOPED_TRACE(time.text);
        // EXPECT_EQ compares the contents here, since one side is a std::string or the like and
        // the row's text is the hand-worked answer, not a value taken from parse.
        EXPECT_EQ(IsoTime::format(at(time.ms)), time.text);
        const auto parsed = IsoTime::parse(time.text);
        // Fatal, because the next line dereferences the optional; a row that does not parse ends
        // the test there.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->time_since_epoch(), milliseconds(time.ms));
    }
}

// parse takes only the full form that format writes and answers anything else with an empty
// optional. It is stricter than bound, which takes a bare date such as 2026-12-25.
TEST(IsoTime, ParseRefusesEveryOtherShapeAndTimesThatDoNotExist) {
    // The last five rows have the right shape, so only a check of the values can refuse them: 30
    // February, month 13, hour 24, minute 60 and second 60.
    for (const char* text : {
             "",
             "2026-12-25",
             "2026-12-25T19:30:00Z",        // no milliseconds
             "2026-12-25T19:30:00.123",     // no zone
             "2026-12-25T19:30:00.123+00",  // another zone's spelling
             "2026-12-25 19:30:00.123Z",    // a space for the T
             "2026-12-25t19:30:00.123z",
             "2026/12/25T19:30:00.123Z",
             "2026-12-25T19:30:00.12Z3",
             "2026--1-25T19:30:00.123Z",  // a sign where a digit belongs
             "2026-1x-25T19:30:00.123Z",
             "2026-02-30T19:30:00.123Z",  // no such day
             "2026-13-01T00:00:00.000Z",
             "2026-12-25T24:00:00.000Z",
             "2026-12-25T19:60:00.000Z",
             "2026-12-25T19:30:60.000Z",
         }) {
        EXPECT_FALSE(IsoTime::parse(text).has_value()) << text;
    }
}

// The last part written sets the length of the span: 19:30:05.5 names a tenth of a second and ends
// at 05.600, while 19:30:05.12 names a hundredth and ends at 05.130. The end carries into larger
// units, so 2026-12-31 ends in 2027.
TEST(IsoTime, ABoundStartsWhereWhatItNamesStartsAndEndsWhereTheNextOneStarts) {
    const struct {
        const char* text;
        const char* start;
        const char* end;
    } bounds[] = {
        {"2026-12-25", "2026-12-25T00:00:00.000Z", "2026-12-26T00:00:00.000Z"},
        {"2026-12-25Z", "2026-12-25T00:00:00.000Z", "2026-12-26T00:00:00.000Z"},
        {"2026-12-31", "2026-12-31T00:00:00.000Z", "2027-01-01T00:00:00.000Z"},
        {"2028-02-28", "2028-02-28T00:00:00.000Z", "2028-02-29T00:00:00.000Z"},
        {"2026-12-25T19:30", "2026-12-25T19:30:00.000Z", "2026-12-25T19:31:00.000Z"},
        {"2026-12-25 19:59", "2026-12-25T19:59:00.000Z", "2026-12-25T20:00:00.000Z"},
        {"2026-12-25T19:30:05Z", "2026-12-25T19:30:05.000Z", "2026-12-25T19:30:06.000Z"},
        {"2026-12-25T19:30:05.5", "2026-12-25T19:30:05.500Z", "2026-12-25T19:30:05.600Z"},
        {"2026-12-25T19:30:05.12", "2026-12-25T19:30:05.120Z", "2026-12-25T19:30:05.130Z"},
        {"2026-12-25T19:30:05.123Z", "2026-12-25T19:30:05.123Z", "2026-12-25T19:30:05.124Z"},
        {"2026-12-31T23:59:59.999", "2026-12-31T23:59:59.999Z", "2027-01-01T00:00:00.000Z"},
    };
    for (const auto& bound : bounds) {
        SCOPED_TRACE(bound.text);
        EXPECT_EQ(IsoTime::format(IsoTime::bound(bound.text, IsoTime::Edge::Start)), bound.start);
        EXPECT_EQ(IsoTime::format(IsoTime::bound(bound.text, IsoTime::Edge::End)), bound.end);
    }
}

// Unlike parse, bound reports a refusal by throwing IsoTimeError. Text of the wrong shape gets one
// reason; a well-shaped date or time that does not exist, such as 29 February 2027, gets the
// other.
TEST(IsoTime, ABoundThatNamesNoTimeSaysWhy) {
    const std::string shape = "not a UTC date or time as 2026-12-25 or 2026-12-25T19:30:00";
    const std::string none = "no such date or time";
    const struct {
        const char* text;
        // Refers to one of the two strings above, which must outlive the table.
        const std::string& reason;
    } refused[] = {
        {"", shape},
        {"yesterday", shape},
        {"25/12/2026", shape},
        {"2026-12-25T19", shape},
        {"2026-12-25T19:30:00.1234", shape},
        {"2026-12-25T19:30+09:00", shape},
        {"2026-12-25T", shape},
        {"2026-02-30", none},
        {"2027-02-29", none},
        {"2026-13-01", none},
        {"2026-00-10", none},
        {"2026-12-25T24:00", none},
        {"2026-12-25T19:30:60", none},
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text.text);
        try {
            IsoTime::bound(text.text, IsoTime::Edge::Start);
            // Reached only when bound did not throw. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "taken";
        } catch (const IsoTimeError& error) {
            // The whole message must match, so a change to its wording has to be made here too.
            EXPECT_EQ(error.what(), text.reason);
        }
    }
}

}  // namespace
