// A continuous line's shift figures, from a fixed sequence of set arrivals, endings and
// leavings at times the test gives, in a zone the test sets; and /api/line's sets,
// bounded however long the shift.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "IsoTime.h"
#include "LineFigures.h"
#include "ShiftFigures.h"

namespace {

using namespace std::chrono_literals;
using Clock = ShiftFigures::Clock;

// UTC for the test's hours and days; the process's zone is put back after.
class InUtc : public testing::Test {
protected:
    void SetUp() override {
        if (const char* held = std::getenv("TZ")) held_ = held;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (held_) {
            ::setenv("TZ", held_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    static Clock::time_point at(const char* time) {
        const auto parsed = IsoTime::parse(std::string("2027-01-04T") + time + ".000Z");
        if (!parsed) throw std::invalid_argument(std::string("not a time: ") + time);
        return *parsed;
    }

    // A set at a fixture from its arrival to its leaving.
    void set(const char* fixture, const char* arrived, const char* ended, const char* left,
             const char* serial, const char* verdict, const char* kind = "") {
        figures.arrived(fixture, at(arrived));
        figures.ended(
            {fixture, serial, verdict, kind, kind[0] == '\0' ? "" : std::string("why: ") + kind, at(ended)});
        figures.vacant(fixture, at(left));
    }

    ShiftFigures figures;

private:
    std::optional<std::string> held_;
};

const ShiftFigures::FixtureView& fixture(const ShiftFigures::View& view, const std::string& name) {
    for (const ShiftFigures::FixtureView& fixture : view.fixtures)
        if (fixture.name == name) return fixture;
    throw std::runtime_error("no fixture " + name);
}

TEST_F(InUtc, AShiftsFiguresComeFromItsSetsTimes) {
    figures.vacant("F1", at("08:00:00"));
    figures.vacant("F2", at("08:00:00"));
    set("F1", "08:00:00", "08:10:00", "08:15:00", "S1", "pass");
    set("F1", "08:30:00", "08:40:00", "08:45:00", "S2", "fail", "out-of-tolerance");
    // S2 again: a recalibration, which the first-pass yield does not count.
    set("F1", "08:50:00", "08:55:00", "09:00:00", "S2", "pass");
    set("F2", "08:20:00", "08:50:00", "08:50:00", "S3", "incomplete", "set-left");
    set("F2", "09:10:00", "09:20:00", "09:25:00", "S4", "pass");

    const ShiftFigures::View view = figures.view(at("09:30:00"));
    ASSERT_EQ(view.fixtures.size(), 2u);
    EXPECT_EQ(view.fixtures[0].name, "F1");
    // F1 held a set 40 minutes of 90, F2 45 (the 08:20 set and the 09:10 one).
    EXPECT_DOUBLE_EQ(*fixture(view, "F1").utilisation, 40.0 / 90);
    EXPECT_DOUBLE_EQ(*fixture(view, "F2").utilisation, 45.0 / 90);
    // Over the hour and a half since the figures began.
    EXPECT_DOUBLE_EQ(*fixture(view, "F1").setsPerHour, 3 / 1.5);
    EXPECT_DOUBLE_EQ(*fixture(view, "F2").setsPerHour, 2 / 1.5);
    EXPECT_EQ(fixture(view, "F1").setsThisHour, 0u);
    EXPECT_EQ(fixture(view, "F2").setsThisHour, 1u);
    // First passes: S1 pass, S2 fail, S4 pass; S3 was never judged.
    EXPECT_DOUBLE_EQ(*view.yieldToday, 2.0 / 3);
    EXPECT_DOUBLE_EQ(*view.yieldShift, 2.0 / 3);
    EXPECT_DOUBLE_EQ(*view.yieldThisHour, 1.0);
    ASSERT_EQ(view.failures.size(), 2u);
    EXPECT_EQ(view.failures[0].serial, "S3");
    EXPECT_EQ(view.failures[1].failureKind, "out-of-tolerance");
}

// The time a fixture holds its set now counts up to the figures' now, and an hour with
// no set judged has no yield.
TEST_F(InUtc, ASetStillAtItsFixtureCountsAsBusyUntilNow) {
    figures.vacant("F1", at("10:00:00"));
    // No rate in the first quarter hour.
    EXPECT_FALSE(figures.view(at("10:14:59")).fixtures.at(0).setsPerHour);
    figures.arrived("F1", at("10:30:00"));
    const ShiftFigures::View view = figures.view(at("11:00:00"));
    EXPECT_DOUBLE_EQ(*view.fixtures.at(0).setsPerHour, 0);
    EXPECT_DOUBLE_EQ(*view.fixtures.at(0).utilisation, 0.5);
    EXPECT_FALSE(view.yieldThisHour);
    EXPECT_FALSE(view.yieldToday);
    EXPECT_TRUE(view.kindsToday.empty());
}

// Today's failures by kind: the five most, with their counts, a tie in FailureKind's
// order; passes and unkinded endings are in no kind.
TEST_F(InUtc, TodaysFailuresByKindAreTheTopFive) {
    const std::pair<const char*, unsigned> endings[] = {{"placement", 2}, {"wire", 4}, {"meter", 1},
                                                        {"scatter", 2},   {"port", 3}, {"refused", 1},
                                                        {"not-proven", 5}};
    int minute = 0;
    for (const auto& [kind, count] : endings) {
        for (unsigned i = 0; i < count; ++i) {
            figures.ended({"F1", "", "fail", kind, "why", at("12:00:00") + std::chrono::minutes(minute++)});
        }
    }
    figures.ended({"F1", "", "pass", "", "", at("12:40:00")});
    figures.ended({"F1", "", "incomplete", "", "stopped", at("12:41:00")});
    const ShiftFigures::View view = figures.view(at("12:50:00"));
    ASSERT_EQ(view.kindsToday.size(), ShiftFigures::kindsShown);
    const std::pair<std::string, unsigned> expected[] = {
        {"not-proven", 5}, {"wire", 4}, {"port", 3}, {"placement", 2}, {"scatter", 2}};
    for (std::size_t i = 0; i < ShiftFigures::kindsShown; ++i) {
        EXPECT_EQ(view.kindsToday[i].kind, expected[i].first) << i;
        EXPECT_EQ(view.kindsToday[i].sets, expected[i].second) << i;
    }
    // The last failures, newest first, at most ten: the pass is none of them.
    ASSERT_EQ(view.failures.size(), ShiftFigures::failuresShown);
    EXPECT_EQ(view.failures[0].failure, "stopped");
    EXPECT_EQ(view.failures[1].failureKind, "not-proven");
}

// A new local day starts its own kinds and first passes: yesterday's serial is a first
// pass again, and the hours of the last 8 still hold yesterday's evening.
TEST_F(InUtc, ANewDayStartsItsOwnCounts) {
    figures.ended({"F1", "S1", "fail", "meter", "why", at("23:30:00")});
    figures.ended({"F1", "S2", "pass", "", "", at("23:40:00")});
    const Clock::time_point tomorrow = at("23:00:00") + 1h;
    figures.ended({"F1", "S1", "pass", "", "", tomorrow + 10min});
    const ShiftFigures::View view = figures.view(tomorrow + 20min);
    EXPECT_TRUE(view.kindsToday.empty());
    EXPECT_DOUBLE_EQ(*view.yieldToday, 1.0);
    EXPECT_DOUBLE_EQ(*view.yieldShift, 2.0 / 3);
    EXPECT_EQ(view.failures.size(), 1u);
}

// A day's hours are kept and no more: a week of sets leaves only the last day's figures.
TEST_F(InUtc, OldHoursAreForgotten) {
    for (int hour = 0; hour < 7 * 24; ++hour) {
        const Clock::time_point when = at("00:30:00") + std::chrono::hours(hour);
        figures.arrived("F1", when);
        figures.ended({"F1", "", hour < 6 * 24 ? "fail" : "pass", "", "", when + 10min});
        figures.vacant("F1", when + 15min);
    }
    const ShiftFigures::View view = figures.view(at("00:00:00") + std::chrono::hours(7 * 24));
    // Only the last day passed; the shift's 8 hours are all of it, and the new day has
    // judged nothing yet.
    EXPECT_DOUBLE_EQ(*view.yieldShift, 1.0);
    EXPECT_FALSE(view.yieldToday);
    EXPECT_DOUBLE_EQ(*view.fixtures.at(0).setsPerHour, 1.0);
}

// /api/line keeps every running row and the newest 50 that ended, in the line's order.
TEST(LineFiguresBound, TheLineShowsItsRunningRowsAndTheLastFiftySets) {
    const auto now = IsoTime::Clock::now();
    std::vector<SetRow> line;
    for (int i = 0; i < 64; ++i) {
        SetRow set;
        set.runUuid = "run-1";
        set.name = "F1";
        set.id = "F1-" + std::to_string(i);
        set.started = IsoTime::format(now - std::chrono::minutes(200 - 2 * i));
        set.ended = IsoTime::format(now - std::chrono::minutes(199 - 2 * i));
        set.verdict = "pass";
        line.push_back(set);
    }
    for (const char* fixture : {"F1", "F2"}) {
        SetRow running;
        running.runUuid = "run-1";
        running.name = fixture;
        running.started = IsoTime::format(now);
        running.verdict = "running";
        line.insert(line.begin(), running);
    }
    const nlohmann::json figures = LineFigures::line(line, line, {}, now, now - 10h);
    const nlohmann::json& sets = figures["sets"];
    ASSERT_EQ(sets.size(), 2 + LineFigures::setsShown);
    EXPECT_EQ(sets[0]["verdict"], "running");
    EXPECT_EQ(sets[1]["verdict"], "running");
    EXPECT_EQ(sets[2]["id"], "F1-14");
    EXPECT_EQ(sets.back()["id"], "F1-63");
}

}  // namespace
