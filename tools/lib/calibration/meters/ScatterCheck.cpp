#include "ScatterCheck.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

namespace {

struct Sum {
    double statistic = 0;
    unsigned freedom = 0;
    unsigned readings = 0;
};

// One group's part: the weighted squares of x and of y about their weighted means.
void add(const std::vector<const CalibrationReading*>& group, const MeterScatter& scatter, Sum& sum) {
    if (group.size() < 2) return;
    double weights = 0;
    double x = 0;
    double y = 0;
    for (const CalibrationReading* reading : group) {
        const double weight = 1 / std::pow(scatter.sigmaAt(reading->light.Y), 2);
        weights += weight;
        x += weight * reading->xy.x;
        y += weight * reading->xy.y;
    }
    x /= weights;
    y /= weights;
    for (const CalibrationReading* reading : group) {
        const double weight = 1 / std::pow(scatter.sigmaAt(reading->light.Y), 2);
        sum.statistic += weight * (std::pow(reading->xy.x - x, 2) + std::pow(reading->xy.y - y, 2));
    }
    sum.freedom += 2 * static_cast<unsigned>(group.size() - 1);
    sum.readings += static_cast<unsigned>(group.size());
}

}  // namespace

ScatterCheck::ScatterCheck(StatedRepeatability stated)
    : stated_(std::move(stated)), scatter_(stated_.figures) {}

// For 2m degrees of freedom the upper tail is e^−t Σ_{j<m} t^j / j!, t half the statistic.
double ScatterCheck::chanceOfAtLeast(double statistic, unsigned freedom) {
    const double t = statistic / 2;
    double term = 1;
    double sum = 1;
    for (unsigned j = 1; j < freedom / 2; ++j) {
        term *= t / j;
        sum += term;
    }
    return std::exp(-t) * sum;
}

namespace {

// The readings' sum over every group of one light (one colour temperature's level at
// unchanged words) and the chance of one that large, when that chance is at most alarm.
struct Tested {
    Sum sum;
    double chance = 1;
};

std::optional<Tested> tested(const std::vector<CalibrationReading>& readings, const MeterScatter& scatter,
                             double alarm) {
    std::map<std::tuple<unsigned, CalibrationReading::Level, whitebalance::Words>,
             std::vector<const CalibrationReading*>>
        groups;
    for (const CalibrationReading& reading : readings)
        if (reading.placementFault.empty())
            groups[{reading.choice, reading.level, reading.words}].push_back(&reading);
    Sum sum;
    for (const auto& [where, group] : groups) add(group, scatter, sum);
    if (sum.freedom == 0) return std::nullopt;
    const double chance = ScatterCheck::chanceOfAtLeast(sum.statistic, sum.freedom);
    if (chance > alarm) return std::nullopt;
    return Tested{sum, chance};
}

}  // namespace

bool ScatterCheck::weighs() const { return stated_.figures.xy100 > 0 && stated_.figures.xyBelow > 0; }

std::optional<std::string> ScatterCheck::excess(const std::vector<CalibrationReading>& readings) const {
    // A meter said to read the truth is taken at its word: there is no scatter to weigh.
    if (!weighs()) return std::nullopt;
    const auto alarm = tested(readings, scatter_, falseAlarm);
    if (!alarm) return std::nullopt;
    char text[400];
    std::snprintf(text, sizeof text,
                  "the meter scatters more than its stated repeatability: %u readings at unchanged words "
                  "give chi-square %.1f on %u degrees of freedom, a chance of %.2g (at most %g refutes it) "
                  "by σ x, y %.5f at 100 cd/m² (%s, from %s)",
                  alarm->sum.readings, alarm->sum.statistic, alarm->sum.freedom, alarm->chance, falseAlarm,
                  stated_.figures.xy100, stated_.figures.name.c_str(), stated_.source.c_str());
    return text;
}

std::optional<std::string> ScatterCheck::confirmed(const std::vector<CalibrationReading>& retaken) const {
    if (!weighs()) return std::nullopt;
    const auto confirmation = tested(retaken, scatter_, confirmingAlarm);
    if (!confirmation) return std::nullopt;
    char text[300];
    std::snprintf(text, sizeof text,
                  "; %u readings taken again at unchanged words confirm it: chi-square %.1f on %u degrees "
                  "of freedom, a chance of %.2g (at most %g confirms it)",
                  confirmation->sum.readings, confirmation->sum.statistic, confirmation->sum.freedom,
                  confirmation->chance, confirmingAlarm);
    return text;
}
