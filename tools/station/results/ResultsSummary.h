#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ResultsStore.h"

// A line's figures over a period, from the store's rows: how many sets, how many passed
// all their colour temperatures on their first calibration, and per colour temperature
// its yield, its readings and the spread of its final Δu′v′ against its tolerance.
//
// A unit is its serial number when the set has one, otherwise the set record itself; its
// first calibration is its earliest record in the rows given that reached a verdict on
// its panel (pass or fail): an incomplete set did not, nor did one that ended on the wire
// (failure kind wire), which is counted apart, under the verdict "wire". First-pass yield is the units whose
// first calibration ended with every colour temperature passed, over the units with such a calibration.
// Percentiles interpolate between the two nearest ranks (as a spreadsheet's PERCENTILE.INC). Cpk is
// one-sided, Δu′v′ having only an upper limit: (tolerance − mean) / 3σ, σ the sample standard deviation of
// the final Δu′v′ of the colour temperature's completed rows (incomplete ones have no final reading). A
// colour temperature is its choice, target and tolerances: a recipe that changes a tolerance starts a new
// one.
//
// Rows are added one at a time, so that a whole plant's history is summed up without
// holding it.
class ResultsSummary {
public:
    struct Spread {
        std::size_t count = 0;
        std::optional<double> median, p95;
    };
    struct Level {
        double tolerance = 0;
        Spread duv;
        std::optional<double> mean, sigma, cpk;
    };
    struct Temperature {
        unsigned choice = 0;
        std::string target;
        std::size_t sets = 0, passed = 0, failed = 0, incomplete = 0;
        std::optional<double> yield;
        Spread readings;
        Level gain, offset;
    };

    ResultsSummary() = default;
    // From the rows of sets() and temperatures(): each set's totals are its rows', and the
    // rows of a set not among the sets are a unit of their own.
    ResultsSummary(const std::vector<SetRow>& sets, const std::vector<TemperatureRow>& temperatures);

    // A set (its totals over its colour temperatures included), and each colour
    // temperature of the sets, in any order.
    void add(const SetBrief& set);
    void add(const TemperatureBrief& row);

    std::size_t sets() const { return sets_; }
    // Sets a verdict (a SetVerdict word), and under FailureKind::wire the sets that ended
    // on the wire instead of their verdict.
    const std::map<std::string, std::size_t>& verdicts() const { return verdicts_; }
    struct FirstPass {
        std::size_t passed = 0, units = 0;
        std::optional<double> yield;
    };
    FirstPass firstPass() const;
    // The loop's readings a set, over its colour temperatures, of the sets that judged
    // their panel.
    Spread readings() const;
    std::vector<Temperature> temperatures() const;

    nlohmann::json json() const;
    // For a person, a line a figure.
    std::string text() const;

private:
    // A set that ended with a serial, as far as the first-pass yield needs it: its
    // serial and start (views of blocks_), to find the unit's earliest by. A set without
    // one is a unit of its own, counted as it comes.
    struct EndedSet {
        std::string_view serial, started;
        std::size_t hash = 0;  // of the serial, taken while it is at hand
        bool passed = false;
    };
    // Readings are whole numbers: kept as a count of each.
    using Counts = std::vector<std::size_t>;
    struct Values {
        std::size_t sets = 0, passed = 0, failed = 0, incomplete = 0;
        Counts readings;
        std::vector<double> gain, offset;
    };
    using TemperatureKey = std::tuple<unsigned, std::string, double, double>;

    // A copy of the text that stays where it is for as long as the summary.
    std::string_view keep(std::string_view text);
    void addEnded(std::string_view serial, std::string_view started, const SetTotals& totals);
    Values& valuesOf(const TemperatureBrief& row);

    std::size_t sets_ = 0;
    std::map<std::string, std::size_t> verdicts_;
    std::string_view lastVerdict_;
    std::size_t* lastVerdictCount_ = nullptr;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* blockAt_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::deque<EndedSet> ended_;  // a deque: growing copies nothing
    std::size_t unitsWithoutSerial_ = 0, passedWithoutSerial_ = 0;
    Counts setReadings_;
    std::map<TemperatureKey, Values> temperatures_;
    TemperatureKey lastTemperature_;
    Values* lastValues_ = nullptr;
};
