/*
 * Answers quantiles from a sorted copy, leaving the samples in arrival order, and converts
 * durations to fractional units.
 */
#include "Samples.h"

#include <algorithm>
#include <cmath>

namespace tavobench {

std::chrono::nanoseconds Samples::quantile(double q) const {
    if (durations_.empty()) return std::chrono::nanoseconds{0};
    std::vector<std::chrono::nanoseconds> sorted = durations_;
    std::sort(sorted.begin(), sorted.end());
    // With 250 samples, q = 0.99 gives ceil(247.5) = 248, the 248th smallest; the clamp keeps the
    // index from wrapping at rank 0.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double microseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

double milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace tavobench
