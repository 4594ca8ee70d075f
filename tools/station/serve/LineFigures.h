#pragma once

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Recipe.h"
#include "ResultsStore.h"
#include "ShiftFigures.h"

// The figures a line's supervisor follows, from the sets' rows: each set as the page and
// the API show it, the first-pass yield, the takt and the last failures.
class LineFigures {
public:
    using Clock = std::chrono::system_clock;

    // "name", "serial", "verdict", "state" ("waiting", "calibrating colour temperature N",
    // "pass", "fail", "abandoned", ...), "readings", "last_duv", "failure", the times.
    static nlohmann::json set(const SetRow& set);
    // The running line's sets and runs (each with its recipe, where recipes holds it),
    // and the figures at now: the first-pass yield and failures of today (the sets that
    // started since dayStart, when the local day began), and of the last hour, the takt
    // and the yield per hour of the last hoursShown local clock hours, midnight or not.
    // recent holds every set that started since recentSince(now, dayStart). The zone and
    // the hours' names are the station's local ones; every time given is UTC. And today's
    // sets that ended on the wire, counted by port ("wire_faults"): they point at a cable.
    static nlohmann::json line(const std::vector<SetRow>& line, const std::vector<SetRow>& recent,
                               const std::map<std::string, Recipe>& recipes, Clock::time_point now,
                               Clock::time_point dayStart);
    // The sets /api/line shows, in the line's order: every one running (a batch line's
    // sets, a continuous line's fixtures) and the newest setsShown that ended, so that
    // its answer stays bounded over a shift; the rest are /api/sets'.
    static constexpr std::size_t setsShown = 50;
    static std::vector<SetRow> shown(const std::vector<SetRow>& line);
    // A continuous line's shift figures: "fixtures" (each one's "sets_this_hour",
    // "sets_per_hour", "utilisation"), "first_pass_yield" ("hour", "today",
    // "last_8_hours"), "failure_kinds" (today's, most first: "kind", "sets") and
    // "failures" (newest first).
    static nlohmann::json shift(const ShiftFigures::View& shift);
    // The earlier of the day's start and the start of the oldest hour shown.
    static Clock::time_point recentSince(Clock::time_point now, Clock::time_point dayStart);
    static constexpr int hoursShown = 12;
    // What the page needs of a recipe: its digest, max_reads, and each colour
    // temperature's choice, target and tolerances.
    static nlohmann::json recipe(const Recipe& recipe);

    // The share of sets that passed at their first attempt (a serial's first ending that
    // judged its panel, pass or fail, or a set's when it has none: one that ended on the
    // wire or incomplete did not); nothing when no set has ended so.
    static std::optional<double> firstPassYield(const std::vector<SetRow>& sets);
    // The median time between two sets ending, of those that ended at or after since.
    static std::optional<double> taktSeconds(const std::vector<SetRow>& sets, Clock::time_point since);
};
