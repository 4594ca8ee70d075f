#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A continuous line's figures over a shift, kept as counts per local clock hour (never
// every set), so that they hold the same memory in the first hour and the thousandth:
// sets an hour per fixture, the first-pass yield this hour, today and over the last
// shiftHours, each fixture's utilisation (its time with a set against its time without),
// today's failures by kind and the last failures. Every time is given by the caller, so
// that its clock is the caller's; not thread-safe (the board holds it under its lock).
class ShiftFigures {
public:
    using Clock = std::chrono::system_clock;
    static constexpr int shiftHours = 8;
    static constexpr std::size_t kindsShown = 5;
    static constexpr std::size_t failuresShown = 10;

    // A set's ending at a fixture. verdict is a SetVerdict word, failureKind a
    // FailureKind word or empty.
    struct Ending {
        std::string fixture;
        std::string serial;  // empty for a set that was not scanned
        std::string verdict;
        std::string failureKind;
        std::string failure;
        Clock::time_point at;
    };

    // A set arrived at the fixture, or the fixture is without one (started, the set
    // left, its port gone, the fixture stopped).
    void arrived(const std::string& fixture, Clock::time_point at);
    void vacant(const std::string& fixture, Clock::time_point at);
    void ended(const Ending& ending);

    struct FixtureView {
        std::string name;
        unsigned setsThisHour = 0;
        // Sets an hour over the last shiftHours, or since the figures began when later;
        // none in the first quarter hour.
        std::optional<double> setsPerHour;
        // Today's time with a set over all of today's time; none before any.
        std::optional<double> utilisation;
    };
    struct KindCount {
        std::string kind;
        unsigned sets = 0;
    };
    struct View {
        std::vector<FixtureView> fixtures;  // in the order they were first told of
        // The first-pass yield: of each serial's first ending today that judged its
        // panel (pass or fail; a set without a serial counts on its own), the share that
        // passed. None where no set was judged.
        std::optional<double> yieldThisHour;
        std::optional<double> yieldToday;
        std::optional<double> yieldShift;
        std::vector<KindCount> kindsToday;  // most first, at most kindsShown
        std::vector<Ending> failures;       // newest first, at most failuresShown
    };
    View view(Clock::time_point now) const;

private:
    struct FixtureHour {
        unsigned sets = 0;
        Clock::duration withSet{};
        Clock::duration without{};
    };
    struct Hour {
        unsigned firstJudged = 0;
        unsigned firstPassed = 0;
        std::map<std::string, FixtureHour> fixtures;
    };
    struct Presence {
        bool withSet = false;
        Clock::time_point since;
    };

    // The fixture's time since its last change, spread over the hours it crossed.
    void account(const std::string& fixture, Clock::time_point until);
    // Drops the hours older than a day, so that the figures' memory stays bounded.
    void forget(Clock::time_point now);
    void present(const std::string& fixture, bool withSet, Clock::time_point at);
    void turnDay(Clock::time_point at);
    std::optional<double> yieldSince(Clock::time_point from) const;
    FixtureView fixtureView(const std::string& name, Clock::time_point now) const;

    std::map<Clock::time_point, Hour> hours_;  // by the local hour's start, the last day's
    std::vector<std::string> order_;
    std::map<std::string, Presence> presence_;
    std::optional<Clock::time_point> began_;
    Clock::time_point day_{};
    std::set<std::string> serialsToday_;  // a serial again today is a recalibration
    std::map<std::string, unsigned> kindsToday_;
    std::deque<Ending> failures_;
};
