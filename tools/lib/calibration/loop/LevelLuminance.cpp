/*
 * Judges a reading's luminance against what its pattern level showed before. The class keeps a
 * bounded history per level behind a mutex; comparable copies the matching values out under the
 * lock, and median and count work on that copy. placementFault picks one median as reference, the
 * set's or the line's, and returns a message when the reading's ratio to it is too far from 1. It
 * does not store the reading: the caller adds it afterwards, so no reading is part of its own
 * reference.
 */
#include "LevelLuminance.h"

#include <algorithm>
#include <cstdio>

namespace {

std::size_t slotOf(LevelLuminance::Level level) { return level == LevelLuminance::Level::Gain ? 0 : 1; }

// How many times off a median a reading may be and still be light of the screen.
constexpr double withinSet = 1.3;
constexpr double withinLine = 2;
// A far move of the words (a learnt first guess, say) changed a level's Y by up to 2.4
// times on the simulator's panels.
constexpr double atOtherWords = 4;

// The limit is inclusive and holds for each word separately: a difference of 96 still compares, 97
// in a single word does not.
bool near(const LevelLuminance::Words& a, const LevelLuminance::Words& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (unsigned(std::max(a[i], b[i]) - std::min(a[i], b[i])) > LevelLuminance::comparableWords)
            return false;
    return true;
}

}  // namespace

void LevelLuminance::add(Level level, double luminance, std::optional<Words> words) {
    const std::lock_guard lock(mutex_);
    std::vector<Seen>& seen = seen_[slotOf(level)];
    if (seen.size() >= kept) seen.erase(seen.begin());
    seen.push_back({luminance, words});
}

std::vector<double> LevelLuminance::comparable(Level level, const std::optional<Words>& at) const {
    const std::lock_guard lock(mutex_);
    std::vector<double> values;
    for (const Seen& seen : seen_[slotOf(level)])
        if (!at || !seen.words || near(*at, *seen.words)) values.push_back(seen.luminance);
    return values;
}

std::optional<double> LevelLuminance::median(Level level, const std::optional<Words>& at) const {
    // comparable locks mutex_ itself and std::mutex is not recursive, so the lock must not be held
    // here.
    std::vector<double> values = comparable(level, at);
    if (values.empty()) return std::nullopt;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    // nth_element leaves nothing larger than *middle before it, so the maximum there is the lower
    // middle value: 1, 2, 3, 4 gives (3 + 2) / 2 = 2.5.
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

std::size_t LevelLuminance::count(Level level, const std::optional<Words>& at) const {
    return comparable(level, at).size();
}

void LevelLuminance::forget(Level level) {
    const std::lock_guard lock(mutex_);
    seen_[slotOf(level)].clear();
}

std::optional<std::string> placementFault(const CalibrationReading& reading, LevelLuminance& set,
                                          const LevelLuminance* line) {
    // The set's readings at comparable words judge closely; at other words, only what
    // no move of the words could do; the line judges a set's first readings.
    const std::size_t near = set.count(reading.level, reading.words);
    const std::size_t any = set.count(reading.level);
    const auto lineMedian = near < 2 && line ? line->median(reading.level) : std::nullopt;
    const bool byLine = lineMedian.has_value();
    const bool byNear = !byLine && near > 0;
    const auto median =
        byLine ? lineMedian : set.median(reading.level, byNear ? std::optional(reading.words) : std::nullopt);
    // With no positive reference there is no ratio to judge, so the reading passes.
    if (!median || *median <= 0) return std::nullopt;
    const double factor = byLine ? withinLine : byNear ? withinSet : atOtherWords;
    const double ratio = reading.light.Y / *median;
    // The band is symmetric as a ratio: with 1.3, a Y of 75 against a median of 100 gives 0.75 *
    // 1.3 = 0.975 and is a fault, while 77 gives 1.001 and passes. A NaN ratio fails the test and
    // is a fault too.
    if (ratio * factor >= 1 && ratio <= factor) return std::nullopt;
    const bool eitherOff = !byLine && (byNear ? near : any) == 1;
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
