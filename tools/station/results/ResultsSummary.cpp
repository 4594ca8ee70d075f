#include "ResultsSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace {

bool hasEnded(const std::string& verdict) {
    return verdict == "pass" || verdict == "fail" || verdict == "incomplete";
}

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
    return {values.size(), ResultsSummary::percentile(values, 0.5), ResultsSummary::percentile(values, 0.95)};
}

double meanOf(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// The sample standard deviation; empty for fewer than two values.
std::optional<double> sigmaOf(const std::vector<double>& values, double mean) {
    if (values.size() < 2) return std::nullopt;
    double squares = 0;
    for (double value : values) squares += (value - mean) * (value - mean);
    return std::sqrt(squares / double(values.size() - 1));
}

ResultsSummary::Level levelOf(const std::vector<double>& values, double tolerance) {
    ResultsSummary::Level level{tolerance, spreadOf(values), {}, {}, ResultsSummary::cpk(values, tolerance)};
    if (values.empty()) return level;
    level.mean = meanOf(values);
    level.sigma = sigmaOf(values, *level.mean);
    return level;
}

std::optional<double> ratio(std::size_t part, std::size_t whole) {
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

ResultsSummary::ResultsSummary(const std::vector<SetRow>& sets,
                               const std::vector<TemperatureRow>& temperatures) {
    for (const SetRow& set : sets) add(set);
    for (const TemperatureRow& row : temperatures) add(row);
}

ResultsSummary::EndedSet& ResultsSummary::ended(const std::string& runUuid, const std::string& name,
                                                const std::string& serial, const std::string& started) {
    auto [found, made] = ended_.try_emplace(runUuid + '\n' + name);
    if (made) {
        found->second.unit = serial.empty() ? "set\n" + found->first : "serial\n" + serial;
        found->second.started = started;
    }
    return found->second;
}

void ResultsSummary::add(const SetRow& set) {
    ++sets_;
    ++verdicts_[set.verdict];
    if (hasEnded(set.verdict)) ended(set.runUuid, set.name, set.serial, set.started);
}

void ResultsSummary::add(const TemperatureRow& row) {
    EndedSet& set = ended(row.runUuid, row.setName, row.serial, row.setStarted);
    ++set.temperatures;
    set.allPassed = set.allPassed && row.verdict == "pass";
    set.readings += row.readings;

    Values& values = temperatures_[{row.choice, row.target, row.gainTolerance, row.offsetTolerance}];
    ++values.sets;
    if (row.verdict == "pass") ++values.passed;
    if (row.verdict == "fail") ++values.failed;
    if (row.verdict == "incomplete") {
        ++values.incomplete;
        return;
    }
    values.readings.push_back(row.readings);
    if (row.gain.read()) values.gain.push_back(row.gain.duv);
    if (row.offset.read()) values.offset.push_back(row.offset.duv);
}

ResultsSummary::FirstPass ResultsSummary::firstPass() const {
    // Each unit's earliest calibration.
    std::unordered_map<std::string, const EndedSet*> first;
    for (const auto& [key, set] : ended_) {
        auto [found, made] = first.try_emplace(set.unit, &set);
        if (!made && set.started < found->second->started) found->second = &set;
    }
    FirstPass figures;
    figures.units = first.size();
    for (const auto& [unit, set] : first) {
        if (set->temperatures > 0 && set->allPassed) ++figures.passed;
    }
    figures.yield = ratio(figures.passed, figures.units);
    return figures;
}

ResultsSummary::Spread ResultsSummary::readings() const {
    std::vector<double> values;
    values.reserve(ended_.size());
    for (const auto& [key, set] : ended_) values.push_back(set.readings);
    return spreadOf(values);
}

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
        text += levelText("gain  ", t.gain) + levelText("offset", t.offset);
    }
    return text;
}

std::optional<double> ResultsSummary::percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return std::nullopt;
    const double rank = fraction * double(values.size() - 1);
    const auto below = std::size_t(std::floor(rank));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(below), values.end());
    const double low = values[below];
    if (below + 1 >= values.size()) return low;
    const double high = *std::min_element(values.begin() + std::ptrdiff_t(below) + 1, values.end());
    return low + (high - low) * (rank - double(below));
}

std::optional<double> ResultsSummary::cpk(const std::vector<double>& values, double tolerance) {
    if (values.empty()) return std::nullopt;
    const double mean = meanOf(values);
    const std::optional<double> sigma = sigmaOf(values, mean);
    if (!sigma || *sigma == 0) return std::nullopt;
    return (tolerance - mean) / (3 * *sigma);
}
