/*
 * Pools repeated readings per kind of meter and turns them into a cautious σ for each of two
 * levels. Adding reduces a set's readings to sums of squares, degrees of freedom and luminance;
 * asking for figures divides the squares by a chi-square quantile found by bisection. The pooled
 * sums are shared between threads, so each access to them holds the mutex.
 */
#include "RepeatabilityPool.h"

#include <algorithm>
#include <cmath>

#include "ScatterCheck.h"

namespace {

// Slot 0 is what the figures later read as white, slot 1 as grey.
std::size_t slotOf(CalibrationReading::Level level) {
    return level == CalibrationReading::Level::Gain ? 0 : 1;
}

}  // namespace

bool RepeatabilityPool::measured(const std::string& meter) const {
    const std::lock_guard lock(mutex_);
    return pooled_.contains(meter);
}

void RepeatabilityPool::add(const std::string& meter, const std::vector<CalibrationReading>& readings) {
    std::array<std::vector<const CalibrationReading*>, 2> byLevel;
    for (const CalibrationReading& reading : readings)
        if (reading.placementFault.empty()) byLevel[slotOf(reading.level)].push_back(&reading);
    const std::lock_guard lock(mutex_);
    Levels& levels = pooled_[meter];
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const auto& group = byLevel[slot];
        // One reading has no spread about its own mean and would add no degree of freedom.
        if (group.size() < 2) continue;
        double x = 0;
        double y = 0;
        for (const CalibrationReading* reading : group) {
            x += reading->xy.x;
            y += reading->xy.y;
        }
        const auto n = static_cast<double>(group.size());
        x /= n;
        y /= n;
        // Squares are taken about this set's own mean, so sets whose panels differ in colour can
        // be pooled without that difference counting as meter scatter.
        Sums& sums = levels[slot];
        for (const CalibrationReading* reading : group) {
            sums.squares += std::pow(reading->xy.x - x, 2) + std::pow(reading->xy.y - y, 2);
            sums.luminance += reading->light.Y;
        }
        // x and y each lose one degree to their mean: five readings add 2 × 4 = 8, and the total
        // stays even, as the chi-square tail sum needs.
        sums.freedom += 2 * static_cast<unsigned>(group.size() - 1);
        sums.readings += static_cast<unsigned>(group.size());
    }
}

double RepeatabilityPool::chiSquareExceeded(double chance, unsigned freedom) {
    double below = 0;
    double above = 10.0 * freedom + 100;
    for (int i = 0; i < 100; ++i) {
        // The chance falls as the value grows, so a chance still too high means the quantile lies
        // further up. For 0.95 and 8 degrees the search closes in on about 2.73.
        const double middle = (below + above) / 2;
        (ScatterCheck::chanceOfAtLeast(middle, freedom) > chance ? below : above) = middle;
    }
    return (below + above) / 2;
}

std::optional<StatedRepeatability> RepeatabilityPool::figures(const std::string& meter,
                                                              const StatedRepeatability& stated) const {
    Levels levels;
    {
        const std::lock_guard lock(mutex_);
        const auto found = pooled_.find(meter);
        if (found == pooled_.end()) return std::nullopt;
        // Copied so that the bisection below runs without holding the lock.
        levels = found->second;
    }
    const Sums& white = levels[0];
    const Sums& grey = levels[1];
    // Both levels are needed: an empty one would divide by zero readings below.
    if (white.freedom == 0 || grey.freedom == 0) return std::nullopt;
    // A default figure is no one's statement: the measurement alone then counts.
    const bool floored = stated.source != StatedRepeatability::defaultSource;
    const auto bound = [&](const Sums& sums, double luminance) {
        // With squares of 8e-6 on 8 degrees the plain σ is 0.001 and this bound about 0.0017.
        const double upper = std::sqrt(sums.squares / chiSquareExceeded(confidence, sums.freedom));
        return floored ? std::max(upper, stated.figures.xyAt(luminance)) : upper;
    };
    // Mean luminances over all pooled readings; 100 and 16 cd/m², for example, put the border
    // between the two figures at √1600 = 40.
    const double whiteY = white.luminance / white.readings;
    const double greyY = grey.luminance / grey.readings;
    StatedRepeatability measured;
    MeterRepeatability& figures = measured.figures;
    figures = stated.figures;
    figures.name = "measured";
    figures.shape = MeterRepeatability::Shape::Bands;
    // The white's figure from halfway (in log) between the levels up, the grey's below
    // it down to the grey, growing as 1/√Y below that.
    figures.upperFrom = std::sqrt(whiteY * greyY);
    figures.lowerFrom = greyY;
    figures.xy100 = bound(white, whiteY);
    figures.xyBelow = bound(grey, greyY);
    measured.source = StatedRepeatability::measuredSource;
    measured.readings = white.readings + grey.readings;
    measured.floor = floored ? stated.source : "";
    return measured;
}
