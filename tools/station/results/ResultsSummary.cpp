/*
 * Adds up sets and their colour temperatures, then reports yields, readings and final errors as
 * JSON or text. The constructor joins full rows into briefs and passes them to the same add()
 * methods that take briefs one at a time. Those methods keep counts, final values and a short
 * record of each judged set with a serial; medians, Cpk and first-pass yield are worked out when
 * asked for. Because json() and text() both go through firstPass(), readings() and temperatures(),
 * they report the same figures.
 */
#include "ResultsSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "FailureKind.h"
#include "SetVerdict.h"
#include "Statistics.h"

namespace {

// A figure that does not exist becomes null, so a reader can tell it from zero.
nlohmann::json optional(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json spreadJson(const ResultsSummary::Spread& spread) {
    return {{"count", spread.count}, {"median", optional(spread.median)}, {"p95", optional(spread.p95)}};
}

nlohmann::json levelJson(const ResultsSummary::Level& level) {
    nlohmann::json entry = spreadJson(level.duv);
    entry["tolerance"] = level.tolerance;
    entry["mean"] = optional(level.mean);
    entry["sigma"] = optional(level.sigma);
    entry["cpk"] = optional(level.cpk);
    return entry;
}

ResultsSummary::Spread spreadOf(const std::vector<double>& values) {
    return {values.size(), Statistics::percentile(values, 0.5), Statistics::percentile(values, 0.95)};
}

ResultsSummary::Spread spreadOf(const std::vector<std::size_t>& counts) {
    // counts[v] tells how many sets had the value v, so the sum is the number of sets: {0, 0, 3,
    // 1} stands for 2, 2, 2, 3 and gives 4.
    return {std::accumulate(counts.begin(), counts.end(), std::size_t{0}),
            Statistics::percentileOfCounts(counts, 0.5), Statistics::percentileOfCounts(counts, 0.95)};
}

void count(std::vector<std::size_t>& counts, unsigned value) {
    // The table grows to the largest value seen, so its size depends on that value and not on the
    // number of sets.
    if (value >= counts.size()) counts.resize(value + 1);
    ++counts[value];
}

ResultsSummary::Level levelOf(const std::vector<double>& values, double tolerance) {
    ResultsSummary::Level level{tolerance, spreadOf(values), {}, {}, Statistics::cpk(values, tolerance)};
    // Without values, mean and sigma stay empty.
    if (values.empty()) return level;
    level.mean = Statistics::mean(values);
    level.sigma = Statistics::sigma(values, *level.mean);
    return level;
}

std::optional<double> ratio(std::size_t part, std::size_t whole) {
    // No yield rather than 0 % when there is nothing to divide by.
    if (whole == 0) return std::nullopt;
    return double(part) / double(whole);
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string shown(const std::optional<double>& value, const char* pattern) {
    return value ? format(pattern, *value) : "-";
}

std::string percent(const std::optional<double>& value) {
    return value ? format("%.1f %%", *value * 100) : "-";
}

std::string spreadText(const ResultsSummary::Spread& spread, const char* pattern) {
    return "median " + shown(spread.median, pattern) + ", p95 " + shown(spread.p95, pattern);
}

std::string levelText(const char* name, const ResultsSummary::Level& level) {
    return std::string("  ") + name + " Δu′v′ " + spreadText(level.duv, "%.5f") + ", Cpk " +
           shown(level.cpk, "%.2f") + " against " + format("%.4f", level.tolerance) + "\n";
}

}  // namespace

// Joins the two lists by run and set. The temperature rows are summed up per set first, because a
// set's verdict on its first pass needs the totals of all its temperatures.
ResultsSummary::ResultsSummary(const std::vector<SetRow>& sets,
                               const std::vector<TemperatureRow>& temperatures) {
    struct Unit {
        // Points into the caller's vector, which does not change while the constructor runs.
        const TemperatureRow* first = nullptr;
        SetTotals totals;
    };
    std::map<std::pair<std::string, std::string>, Unit> units;
    for (const TemperatureRow& row : temperatures) {
        Unit& unit = units[{row.runUuid, row.setIdOrName()}];
        if (unit.first == nullptr) unit.first = &row;
        unit.totals.add(row.verdict, row.readings);
        add(TemperatureBrief{row.choice, row.target, row.gainTolerance, row.offsetTolerance, row.verdict,
                             row.readings, row.gain.duv, row.offset.duv});
    }
    for (const SetRow& set : sets) {
        const auto found = units.find({set.runUuid, set.idOrName()});
        // A set with no temperature rows gets zero totals, which addEnded() does not count as
        // passed.
        add(SetBrief{set.serial, set.started, set.verdict,
                     found == units.end() ? SetTotals{} : found->second.totals, set.failureKind});
        // Removed once used, so that the loop below sees just the temperatures that no set row
        // claimed.
        if (found != units.end()) units.erase(found);
    }
    // These go straight to addEnded(): they count in the first-pass yield and the readings, but
    // not in the number of sets or the verdicts.
    for (const auto& [key, unit] : units) addEnded(unit.first->serial, unit.first->setStarted, unit.totals);
}

// Copies the text into storage of this object and returns a view of the copy. The blocks
// themselves do not move when blocks_ grows, so earlier views stay valid. Many short texts share
// one block, which saves an allocation for each.
std::string_view ResultsSummary::keep(std::string_view text) {
    constexpr std::size_t blockSize = 1 << 16;
    // What is left of the old block stays unused. A text longer than 65536 bytes gets a block of
    // exactly its size.
    if (text.size() > blockLeft_) {
        const std::size_t size = std::max(blockSize, text.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        blockAt_ = blocks_.back().get();
        blockLeft_ = size;
    }
    std::copy(text.begin(), text.end(), blockAt_);
    const std::string_view kept(blockAt_, text.size());
    blockAt_ += text.size();
    blockLeft_ -= text.size();
    return kept;
}

void ResultsSummary::addEnded(std::string_view serial, std::string_view started, const SetTotals& totals) {
    count(setReadings_, totals.readings);
    // A set without temperatures has not passed, although its two counts are equal.
    const bool passed = totals.temperatures > 0 && totals.passed == totals.temperatures;
    // Without a serial, sets cannot be matched with one another. Each is its own unit, so two
    // counters are enough and no record is kept.
    if (serial.empty()) {
        ++unitsWithoutSerial_;
        passedWithoutSerial_ += passed ? 1 : 0;
        return;
    }
    // The caller's text may be gone by the time firstPass() runs, hence the copies. The hash is
    // stored so that firstPass() need not read the serial again to find its slot.
    ended_.push_back({keep(serial), keep(started), std::hash<std::string_view>{}(serial), passed});
}

void ResultsSummary::add(const SetBrief& set) {
    ++sets_;
    // Counted apart from the panels that failed: it points at a cable.
    const bool onTheWire = set.failureKind == FailureKind::wire;
    const std::string_view verdict = onTheWire ? FailureKind::wire : set.verdict;
    // Sets in a row often share a verdict, and then the lookup is skipped. The remembered pointer
    // relies on verdicts_ leaving its entries in place as others are added.
    if (lastVerdictCount_ == nullptr || verdict != lastVerdict_) {
        const auto counted = verdicts_.try_emplace(std::string(verdict)).first;
        lastVerdict_ = counted->first;
        lastVerdictCount_ = &counted->second;
    }
    ++*lastVerdictCount_;
    // A set that ended on the wire, or incomplete, reached no verdict on its panel (a
    // set stored before the wire's sets were incomplete says fail).
    if (SetVerdict::isJudged(set.verdict) && !onTheWire) addEnded(set.serial, set.started, set.totals);
}

ResultsSummary::Values& ResultsSummary::valuesOf(const TemperatureBrief& row) {
    const auto& [choice, target, gainTolerance, offsetTolerance] = lastTemperature_;
    // Rows for the same temperature as the last one reuse its entry, without a lookup or a new
    // string for the target. The pointer relies on temperatures_ leaving its entries in place as
    // it grows.
    if (lastValues_ == nullptr || choice != row.choice || target != row.target ||
        gainTolerance != row.gainTolerance || offsetTolerance != row.offsetTolerance) {
        lastTemperature_ = {row.choice, std::string(row.target), row.gainTolerance, row.offsetTolerance};
        lastValues_ = &temperatures_[lastTemperature_];
    }
    return *lastValues_;
}

void ResultsSummary::add(const TemperatureBrief& row) {
    Values& values = valuesOf(row);
    // Incomplete rows count here too, so they lower the yield, which is passed over sets. They add
    // nothing to the readings or the final values, because of the return below.
    ++values.sets;
    if (row.verdict == SetVerdict::pass) ++values.passed;
    if (row.verdict == SetVerdict::fail) ++values.failed;
    if (row.verdict == SetVerdict::incomplete) {
        ++values.incomplete;
        return;
    }
    count(values.readings, row.readings);
    // A level the loop never read has no final Δu′v′ (NaN).
    if (!std::isnan(row.gainDuv)) values.gain.push_back(row.gainDuv);
    if (!std::isnan(row.offsetDuv)) values.offset.push_back(row.offsetDuv);
}

ResultsSummary::FirstPass ResultsSummary::firstPass() const {
    // A unit is its serial number, or else the set record itself; its first calibration
    // its earliest. The serials' table is open addressing over their hashes, with room
    // for twice the sets: a plant's million sets are looked at once each, with a single
    // read of memory for most, and the units counted as they are found.
    struct Slot {
        std::size_t hash = 0;
        std::size_t first = 0;  // the set's place + 1; 0: empty
    };
    // A power of two, so that a mask with size - 1 can replace the remainder; three sets give 8
    // slots. At least half the slots stay empty, which is what ends the probing below.
    std::size_t size = 2;
    while (size < 2 * ended_.size()) size *= 2;
    std::vector<Slot> serials(size);
    // Units without a serial are already settled, so the count starts from them.
    FirstPass figures{passedWithoutSerial_, unitsWithoutSerial_, {}};
    for (std::size_t place = 0; place < ended_.size(); ++place) {
        const EndedSet& set = ended_[place];
        const std::size_t hash = set.hash;
        std::size_t at = hash & (size - 1);
        // Probes the next slot until it finds the serial or an empty one, wrapping at the end: in
        // a table of 8, hash 23 starts at slot 7 and goes on to 0. Hashes are compared first, so
        // the serial's text is read just when they match.
        while (serials[at].first != 0 &&
               (serials[at].hash != hash || ended_[serials[at].first - 1].serial != set.serial))
            at = (at + 1) & (size - 1);
        Slot& slot = serials[at];
        if (slot.first == 0) {
            slot = {hash, place + 1};
            ++figures.units;
            figures.passed += set.passed ? 1 : 0;
        } else if (const EndedSet& first = ended_[slot.first - 1]; set.started < first.started) {
            // An earlier set of a known unit takes over, so the outcome of the later one is taken
            // back. If a failed set of 10:00 was seen first and a passed one of 09:00 follows,
            // passed rises by one and units stays. On equal start times the one added first
            // remains.
            figures.passed -= first.passed ? 1 : 0;
            figures.passed += set.passed ? 1 : 0;
            slot.first = place + 1;
        }
    }
    figures.yield = ratio(figures.passed, figures.units);
    return figures;
}

ResultsSummary::Spread ResultsSummary::readings() const { return spreadOf(setReadings_); }

std::vector<ResultsSummary::Temperature> ResultsSummary::temperatures() const {
    std::vector<Temperature> result;
    for (const auto& [key, values] : temperatures_) {
        const auto& [choice, target, gainTolerance, offsetTolerance] = key;
        result.push_back({choice, target, values.sets, values.passed, values.failed, values.incomplete,
                          ratio(values.passed, values.sets), spreadOf(values.readings),
                          levelOf(values.gain, gainTolerance), levelOf(values.offset, offsetTolerance)});
    }
    return result;
}

nlohmann::json ResultsSummary::json() const {
    const FirstPass first = firstPass();
    nlohmann::json temperatures = nlohmann::json::array();
    // The local array hides the method of the same name, so the call needs this->.
    for (const Temperature& t : this->temperatures()) {
        temperatures.push_back(
            {{"choice", t.choice},
             {"target", t.target},
             {"sets", t.sets},
             {"passed", t.passed},
             {"failed", t.failed},
             {"incomplete", t.incomplete},
             {"yield", optional(t.yield)},
             {"readings", spreadJson(t.readings)},
             {"final_duv", {{"gain", levelJson(t.gain)}, {"offset", levelJson(t.offset)}}}});
    }
    return {{"sets", sets_},
            {"verdicts", verdicts_},
            {"first_pass", {{"passed", first.passed}, {"units", first.units}}},
            {"first_pass_yield", optional(first.yield)},
            {"readings", spreadJson(readings())},
            {"colour_temperatures", temperatures}};
}

std::string ResultsSummary::text() const {
    std::string text = "sets: " + std::to_string(sets_);
    // The first verdict opens the bracket and the others follow a comma, as in "sets: 3 (fail 1,
    // pass 2)". With no sets there are no verdicts, so no bracket is closed either.
    const char* separator = " (";
    for (const auto& [verdict, count] : verdicts_) {
        text += separator + verdict + " " + std::to_string(count);
        separator = ", ";
    }
    text += sets_ == 0 ? "\n" : ")\n";
    const FirstPass first = firstPass();
    text += "first-pass yield: " + percent(first.yield) + " (" + std::to_string(first.passed) + " of " +
            std::to_string(first.units) + " units)\n";
    text += "readings a set: " + spreadText(readings(), "%.0f") + "\n";
    for (const Temperature& t : temperatures()) {
        text += "colour-temp " + std::to_string(t.choice) + " " + t.target + ": yield " + percent(t.yield) +
                " (" + std::to_string(t.passed) + " of " + std::to_string(t.sets) + "), readings " +
                spreadText(t.readings, "%.0f") + "\n";
        // The names are padded to equal length so that the two lines align.
        text += levelText("gain  ", t.gain) + levelText("offset", t.offset);
    }
    return text;
}
