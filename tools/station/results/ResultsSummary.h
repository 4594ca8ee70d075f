#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ResultsStore.h"

// A line's figures over a period, from the store's rows: how many sets, how many passed
// all their colour temperatures on their first calibration, and per colour temperature
// its yield, its readings and the spread of its final Δu′v′ against its tolerance.
//
// A unit is its serial number when the set has one, otherwise the set record itself; its
// first calibration is its earliest record in the rows given. First-pass yield is the
// units whose first calibration ended with every colour temperature passed, over the
// units with an ended calibration. Percentiles interpolate between the two nearest
// ranks (as a spreadsheet's PERCENTILE.INC). Cpk is one-sided, Δu′v′ having only an
// upper limit: (tolerance − mean) / 3σ, σ the sample standard deviation of the final
// Δu′v′ of the colour temperature's completed rows (incomplete ones have no final
// reading). A colour temperature is its choice, target and tolerances: a recipe that
// changes a tolerance starts a new one.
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
    ResultsSummary(const std::vector<SetRow>& sets, const std::vector<TemperatureRow>& temperatures);

    void add(const SetRow& set);
    void add(const TemperatureRow& row);

    std::size_t sets() const { return sets_; }
    // Sets a verdict: "pass", "fail", "incomplete", "running", "abandoned".
    const std::map<std::string, std::size_t>& verdicts() const { return verdicts_; }
    struct FirstPass {
        std::size_t passed = 0, units = 0;
        std::optional<double> yield;
    };
    FirstPass firstPass() const;
    // The loop's readings a set, over its colour temperatures.
    Spread readings() const;
    std::vector<Temperature> temperatures() const;

    nlohmann::json json() const;
    // For a person, a line a figure.
    std::string text() const;

    // The value below which the fraction (0..1) of the values lies; empty for none.
    static std::optional<double> percentile(std::vector<double> values, double fraction);
    // Empty for fewer than two values or no spread.
    static std::optional<double> cpk(const std::vector<double>& values, double tolerance);

private:
    // A set that ended, as far as the first-pass yield needs it.
    struct EndedSet {
        std::string unit;
        std::string started;
        std::size_t temperatures = 0;
        bool allPassed = true;
        unsigned readings = 0;
    };
    struct Values {
        std::size_t sets = 0, passed = 0, failed = 0, incomplete = 0;
        std::vector<double> readings, gain, offset;
    };
    using TemperatureKey = std::tuple<unsigned, std::string, double, double>;

    EndedSet& ended(const std::string& runUuid, const std::string& name, const std::string& serial,
                    const std::string& started);

    std::size_t sets_ = 0;
    std::map<std::string, std::size_t> verdicts_;
    std::unordered_map<std::string, EndedSet> ended_;
    std::map<TemperatureKey, Values> temperatures_;
};
