/*
 * Computes a line's figures from its sets' rows and shapes them as JSON. line() combines the two
 * row lists it is given: the running line's rows give the sets and runs shown, while the recent
 * rows give the yields, takt, failures and wire faults. Nearly all of these rest on endOf, which
 * decides whether and when a set stopped. Nothing is kept between calls, so the same rows and
 * times give the same answer.
 */
#include "LineFigures.h"

#include <algorithm>
#include <map>

#include "FailureKind.h"
#include "IsoTime.h"
#include "LocalTime.h"
#include "SetVerdict.h"

namespace {

using nlohmann::json;

constexpr std::size_t failuresShown = 10;

bool ended(const SetRow& set) { return set.verdict != SetVerdict::running; }

// A set whose wire still failed after the repetitions: no verdict on its panel.
bool onTheWire(const SetRow& set) { return set.failureKind == FailureKind::wire; }

// Today's sets that ended on the wire, by port: a port that gathers them has a bad cable.
json wireFaultsByPort(const std::vector<SetRow>& sets) {
    // A map keeps the ports in sorted order, so the list does not jump about between two answers.
    std::map<std::string, std::size_t> ports;
    for (const SetRow& set : sets)
        if (onTheWire(set)) ++ports[set.port];
    json faults = json::array();
    for (const auto& [port, count] : ports) faults.push_back({{"port", port}, {"sets", count}});
    return faults;
}

// When a set stopped: its end, or its last sign of life for an abandoned one.
std::optional<LineFigures::Clock::time_point> endOf(const SetRow& set) {
    // Nothing for a running set, and nothing either for a time that does not parse, so an ended
    // verdict alone does not promise a value.
    if (!ended(set)) return std::nullopt;
    return IsoTime::parse(set.ended.empty() ? set.progress.at : set.ended);
}

// Null tells a figure that cannot be given from a real 0, such as a yield of 0 when every set
// failed.
json orNull(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

std::string stateOf(const SetRow& set) {
    // Once a set has ended its verdict is shown, whatever its last progress said.
    if (ended(set)) return set.verdict;
    if (set.progress.state == "calibrating")
        return "calibrating colour temperature " + std::to_string(set.progress.temperature);
    return set.progress.state.empty() ? "waiting" : set.progress.state;
}

std::vector<SetRow> endedSince(const std::vector<SetRow>& sets, LineFigures::Clock::time_point since) {
    std::vector<SetRow> chosen;
    for (const SetRow& set : sets) {
        const auto end = endOf(set);
        // The bound is inclusive, and each row kept here has an end, so callers may dereference
        // endOf on the result.
        if (end && *end >= since) chosen.push_back(set);
    }
    return chosen;
}

// ISO 8601 UTC times sort as text.
std::vector<SetRow> startedSince(const std::vector<SetRow>& sets, LineFigures::Clock::time_point since) {
    // The start is compared as text, without parsing each row; this needs both sides in the same
    // fixed-width form that IsoTime::format writes.
    const std::string from = IsoTime::format(since);
    std::vector<SetRow> chosen;
    for (const SetRow& set : sets)
        if (set.started >= from) chosen.push_back(set);
    return chosen;
}

// The starts of the local clock hours shown, oldest first, and the end of the last.
std::vector<LineFigures::Clock::time_point> hourBounds(LineFigures::Clock::time_point now) {
    // Starts from the end of the current hour and puts each earlier start in front. At 14:20 that
    // is 15:00, then 14:00 back to 03:00: 13 bounds for 12 hours.
    std::vector<LineFigures::Clock::time_point> bounds = {LocalTime::startOfHour(now) +
                                                          std::chrono::hours(1)};
    for (int hour = 0; hour < LineFigures::hoursShown; ++hour)
        bounds.insert(bounds.begin(), LocalTime::startOfHour(bounds.front() - std::chrono::hours(1)));
    return bounds;
}

json yieldPerHour(const std::vector<SetRow>& recent, LineFigures::Clock::time_point now) {
    const std::vector<LineFigures::Clock::time_point> bounds = hourBounds(now);
    json hours = json::array();
    // Each hour is a pair of neighbouring bounds, so the last bound only closes the last hour.
    for (std::size_t hour = 0; hour + 1 < bounds.size(); ++hour) {
        std::vector<SetRow> inHour;
        for (const SetRow& set : endedSince(recent, bounds[hour])) {
            // An hour holds its start but not its end: a set that ended at exactly 14:00 counts in
            // the hour from 14:00 and not in the one before.
            if (*endOf(set) < bounds[hour + 1]) inHour.push_back(set);
        }
        hours.push_back({{"hour", IsoTime::format(bounds[hour])},
                         {"from", LocalTime::hour(bounds[hour])},
                         {"until", LocalTime::hour(bounds[hour + 1])},
                         {"sets", inHour.size()},
                         {"first_pass_yield", orNull(LineFigures::firstPassYield(inHour))}});
    }
    return hours;
}

// Each run of the line once, in the line's order, with its line's name and its recipe.
json runsOf(const std::vector<SetRow>& line, const std::map<std::string, Recipe>& recipes) {
    json runs = json::array();
    for (const SetRow& set : line) {
        // Only the last run added is compared, so a run's sets must stand together in the line; a
        // run split by another would be listed twice.
        if (!runs.empty() && runs.back()["run"] == set.runUuid) {
            runs.back()["sets"] = runs.back()["sets"].get<std::size_t>() + 1;
            continue;
        }
        const auto recipe = recipes.find(set.runUuid);
        runs.push_back(
            {{"run", set.runUuid},
             {"line", set.line},
             {"sets", 1},
             {"recipe", recipe == recipes.end() ? json(nullptr) : LineFigures::recipe(recipe->second)}});
    }
    return runs;
}

json zoneAt(LineFigures::Clock::time_point now) {
    const LocalTime::Zone zone = LocalTime::zone(now);
    return {{"name", zone.name}, {"utc_offset", zone.offsetText()}, {"utc_offset_s", zone.offsetSeconds}};
}

json lastFailures(std::vector<SetRow> sets) {
    // Every ended verdict other than a pass stays, abandoned sets and wire faults included. The
    // rows are a copy of the caller's, so they can be erased and sorted here.
    std::erase_if(sets, [](const SetRow& set) { return !ended(set) || set.verdict == SetVerdict::pass; });
    std::sort(sets.begin(), sets.end(),
              [](const SetRow& a, const SetRow& b) { return *endOf(a) > *endOf(b); });
    // Cut only after sorting newest first, so that the oldest failures are the ones dropped.
    if (sets.size() > failuresShown) sets.resize(failuresShown);
    json failures = json::array();
    for (const SetRow& set : sets) failures.push_back(LineFigures::set(set));
    return failures;
}

}  // namespace

json LineFigures::set(const SetRow& set) {
    // The "ended" given is the row's own: when that is empty it is null, even for an abandoned set
    // that the figures count at its last sign of life.
    return {{"run", set.runUuid},
            {"line", set.line},
            {"name", set.name},
            {"id", set.idOrName()},
            {"serial", set.serial},
            {"port", set.port},
            {"started", set.started},
            {"ended", set.ended.empty() ? json(nullptr) : json(set.ended)},
            {"verdict", set.verdict},
            {"state", stateOf(set)},
            {"temperature", set.progress.temperature},
            {"readings", set.progress.readings},
            {"last_duv", orNull(set.progress.lastDuv)},
            {"failure", set.failure},
            {"failure_kind", set.failureKind.empty() ? json(nullptr) : json(set.failureKind)}};
}

LineFigures::Clock::time_point LineFigures::recentSince(Clock::time_point now, Clock::time_point dayStart) {
    // At 14:20 the oldest hour starts at 03:00, so a day begun at midnight is the earlier. At
    // 02:20 it starts at 15:00 the day before, and rows from before midnight are needed.
    return std::min(dayStart, hourBounds(now).front());
}

json LineFigures::line(const std::vector<SetRow>& line, const std::vector<SetRow>& recent,
                       const std::map<std::string, Recipe>& recipes, Clock::time_point now,
                       Clock::time_point dayStart) {
    json sets = json::array();
    for (const SetRow& set : shown(line)) sets.push_back(LineFigures::set(set));
    const auto hourAgo = now - std::chrono::hours(1);
    // recent may reach back before the day's start, so today's rows are picked out by when they
    // started. A set begun before midnight and ended after it counts in the hour's yield and the
    // takt, but not in today's figures.
    const std::vector<SetRow> today = startedSince(recent, dayStart);
    const json runs = runsOf(line, recipes);
    // The run that began last: the one a single line's page names.
    const json newest = runs.empty() ? json{{"run", nullptr}, {"recipe", nullptr}} : runs.back();
    return {{"now", IsoTime::format(now)},
            {"day_start", IsoTime::format(dayStart)},
            {"zone", zoneAt(now)},
            {"run", newest["run"]},
            {"recipe", newest["recipe"]},
            {"runs", runs},
            {"sets", sets},
            {"first_pass_yield",
             {{"today", orNull(firstPassYield(today))},
              {"hour", orNull(firstPassYield(endedSince(recent, hourAgo)))}}},
            {"takt_s", orNull(taktSeconds(recent, hourAgo))},
            {"yield_per_hour", yieldPerHour(recent, now)},
            {"failures", lastFailures(today)},
            {"wire_faults", wireFaultsByPort(today)}};
}

std::vector<SetRow> LineFigures::shown(const std::vector<SetRow>& line) {
    // Holds positions in the line, not rows: they can be sorted by end while the line's own order
    // is kept for the result.
    std::vector<std::size_t> ended;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (endOf(line[i])) ended.push_back(i);
    if (ended.size() <= setsShown) return line;
    std::stable_sort(ended.begin(), ended.end(),
                     [&](std::size_t a, std::size_t b) { return *endOf(line[a]) > *endOf(line[b]); });
    std::vector<bool> kept(line.size(), true);
    // Drops what lies past the newest setsShown. With 60 ended and 3 running, the 10 that ended
    // first are dropped and 53 rows remain.
    for (std::size_t i = setsShown; i < ended.size(); ++i) kept[ended[i]] = false;
    std::vector<SetRow> chosen;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (kept[i]) chosen.push_back(line[i]);
    return chosen;
}

json LineFigures::shift(const ShiftFigures::View& shift) {
    // The shift's figures arrive computed and in order; they are only renamed and formatted here,
    // with null for a value that is absent.
    json fixtures = json::array();
    for (const ShiftFigures::FixtureView& fixture : shift.fixtures) {
        fixtures.push_back({{"name", fixture.name},
                            {"sets_this_hour", fixture.setsThisHour},
                            {"sets_per_hour", orNull(fixture.setsPerHour)},
                            {"utilisation", orNull(fixture.utilisation)}});
    }
    json kinds = json::array();
    for (const ShiftFigures::KindCount& kind : shift.kindsToday)
        kinds.push_back({{"kind", kind.kind}, {"sets", kind.sets}});
    json failures = json::array();
    for (const ShiftFigures::Ending& failure : shift.failures) {
        failures.push_back(
            {{"fixture", failure.fixture},
             {"serial", failure.serial},
             {"verdict", failure.verdict},
             {"failure_kind", failure.failureKind.empty() ? json(nullptr) : json(failure.failureKind)},
             {"failure", failure.failure},
             {"ended", IsoTime::format(failure.at)}});
    }
    return {{"fixtures", fixtures},
            {"first_pass_yield",
             {{"hour", orNull(shift.yieldThisHour)},
              {"today", orNull(shift.yieldToday)},
              {"last_8_hours", orNull(shift.yieldShift)}}},
            {"failure_kinds", kinds},
            {"failures", failures}};
}

json LineFigures::recipe(const Recipe& recipe) {
    json temperatures = json::array();
    for (const Recipe::ColourTemperature& temperature : recipe.colourTemperatures) {
        temperatures.push_back(
            {{"choice", temperature.choice},
             {"target", temperature.targetText},
             {"tolerance_duv",
              {{"gain", temperature.gainTolerance}, {"offset", temperature.offsetTolerance}}}});
    }
    return {{"digest", recipe.digest}, {"max_reads", recipe.maxReads}, {"colour_temperatures", temperatures}};
}

std::optional<double> LineFigures::firstPassYield(const std::vector<SetRow>& sets) {
    // The first ending of each set that judged its panel, by its serial (a serial
    // calibrated again is a recalibration) or else by its run and set id: one fixture's
    // unscanned sets share its name.
    std::map<std::string, const SetRow*> first;
    for (const SetRow& set : sets) {
        // Skipped rows do not use up a first attempt: a serial that ended on the wire and then
        // passed counts as passed at first.
        if (!SetVerdict::isJudged(set.verdict) || !endOf(set) || onTheWire(set)) continue;
        // The prefixes keep the two sorts of key apart, so a serial never matches a run's key.
        const std::string key =
            set.serial.empty() ? "run " + set.runUuid + " " + set.idOrName() : "serial " + set.serial;
        // A new key starts as a null pointer, and the reference writes the earlier ending back
        // into the map. A serial that failed at 10:00 and passed at 10:05 stays a fail, so with
        // one other serial that passed the yield is 0.5. The pointers refer to the rows in sets,
        // which outlive the map.
        const SetRow*& held = first[key];
        if (held == nullptr || *endOf(set) < *endOf(*held)) held = &set;
    }
    // Without this, no judged set would mean dividing zero by zero.
    if (first.empty()) return std::nullopt;
    const auto passed = std::count_if(first.begin(), first.end(), [](const auto& entry) {
        return entry.second->verdict == SetVerdict::pass;
    });
    return static_cast<double>(passed) / static_cast<double>(first.size());
}

std::optional<double> LineFigures::taktSeconds(const std::vector<SetRow>& sets, Clock::time_point since) {
    std::vector<Clock::time_point> ends;
    for (const SetRow& set : endedSince(sets, since)) ends.push_back(*endOf(set));
    // One ending gives no gap to measure.
    if (ends.size() < 2) return std::nullopt;
    std::sort(ends.begin(), ends.end());
    std::vector<double> gaps;
    for (std::size_t i = 1; i < ends.size(); ++i)
        gaps.push_back(std::chrono::duration<double>(ends[i] - ends[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    const std::size_t middle = gaps.size() / 2;
    // The median keeps one long pause from swaying the takt. Ends at 0, 60, 130 and 430 s give
    // gaps of 60, 70 and 300 s, and a takt of 70 s; without the last end it is the mean of 60 and
    // 70, 65 s.
    return gaps.size() % 2 == 1 ? gaps[middle] : (gaps[middle - 1] + gaps[middle]) / 2;
}
