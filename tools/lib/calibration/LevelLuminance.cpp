/*
 * Keeps luminance readings per level and judges a new reading against their median, returning a
 * fault text when it lies too far off. The judging adds nothing to either record, so a reading
 * counts later only once add() is called for it.
 */
#include "LevelLuminance.h"

#include <algorithm>
#include <cstdio>

namespace {

std::size_t slotOf(LevelLuminance::Level level) { return level == LevelLuminance::Level::Gain ? 0 : 1; }

// How many times off a median a reading may be and still be light of the screen.
constexpr double withinSet = 1.3;
constexpr double withinLine = 2;

}  // namespace

void LevelLuminance::add(Level level, double luminance) {
    const std::lock_guard lock(mutex_);
    seen_[slotOf(level)].push_back(luminance);
}

std::optional<double> LevelLuminance::median(Level level) const {
    const std::lock_guard lock(mutex_);
    // Works on a copy, since nth_element reorders the values it searches.
    std::vector<double> values = seen_[slotOf(level)];
    if (values.empty()) return std::nullopt;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    // For an even count, nth_element leaves nothing larger before the middle, so the maximum there
    // is the lower middle value: 1, 2, 3, 4 give (3 + 2) / 2 = 2.5.
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

std::size_t LevelLuminance::count(Level level) const {
    const std::lock_guard lock(mutex_);
    return seen_[slotOf(level)].size();
}

void LevelLuminance::forget(Level level) {
    const std::lock_guard lock(mutex_);
    seen_[slotOf(level)].clear();
}

std::optional<std::string> placementFault(const CalibrationReading& reading, LevelLuminance& set,
                                          const LevelLuminance* line) {
    const std::size_t earlier = set.count(reading.level);
    // With fewer than two readings of its own, the set is judged by the line if that has any,
    // otherwise by its own single reading.
    const auto lineMedian = earlier < 2 && line ? line->median(reading.level) : std::nullopt;
    const bool byLine = lineMedian.has_value();
    const auto median = byLine ? lineMedian : set.median(reading.level);
    if (!median || *median <= 0) return std::nullopt;
    const double factor = byLine ? withinLine : withinSet;
    const double ratio = reading.light.Y / *median;
    // The band is symmetric as a ratio: a median of 100 with factor 2 accepts 50 to 200.
    if (ratio * factor >= 1 && ratio <= factor) return std::nullopt;
    // Two readings that disagree cannot show which is wrong, so the earlier one is dropped too.
    const bool eitherOff = !byLine && earlier == 1;
    if (eitherOff) set.forget(reading.level);
    char text[400];
    std::snprintf(text, sizeof text,
                  "placement fault: the %s level (%.0f %%) read Y %.4g cd/m², %.2f times the %.4g cd/m² "
                  "%s showed (more than %.1f times off is no light of the screen: is the probe off it?); "
                  "%s",
                  reading.level == LevelLuminance::Level::Gain ? "gain" : "offset", reading.levelPercent,
                  reading.light.Y, ratio, *median,
                  byLine ? "the line's earlier sets" : "this set's earlier readings of it", factor,
                  eitherOff ? "either reading may be off: neither counts" : "the reading is not used");
    return text;
}
