/*
 * Works out mean, sample deviation, percentiles and one-sided capability from numbers the caller
 * holds, keeping no state between calls. cpk takes its mean first and hands it to sigma, so the
 * average is summed once. Both percentile forms place their rank at fraction × (count − 1), so a
 * list of whole numbers and its tally give the same figure.
 */
#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double Statistics::mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

std::optional<double> Statistics::sigma(const std::vector<double>& values, double mean) {
    if (values.size() < 2) return std::nullopt;
    double squares = 0;
    for (double value : values) squares += (value - mean) * (value - mean);
    return std::sqrt(squares / double(values.size() - 1));
}

std::optional<double> Statistics::percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return std::nullopt;
    const double rank = fraction * double(values.size() - 1);
    const auto below = std::size_t(std::floor(rank));
    // Only the two ranks around the fraction matter, so the values are partitioned, not sorted:
    // the next rank is then the smallest of those after below. For 4, 1, 3, 2 at 0.95 the rank is
    // 2.85, low 3, high 4, the result 3.85.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(below), values.end());
    const double low = values[below];
    if (below + 1 >= values.size()) return low;
    const double high = *std::min_element(values.begin() + std::ptrdiff_t(below) + 1, values.end());
    return low + (high - low) * (rank - double(below));
}

std::optional<double> Statistics::percentileOfCounts(const std::vector<std::size_t>& counts,
                                                     double fraction) {
    const std::size_t size = std::accumulate(counts.begin(), counts.end(), std::size_t{0});
    if (size == 0) return std::nullopt;
    const double rank = fraction * double(size - 1);
    const auto below = std::size_t(std::floor(rank));
    // The value at a place of the numbers in order.
    const auto at = [&](std::size_t place) {
        std::size_t value = 0;
        // Ends because place is under the total: counts {0, 2, 1} give 1, 1, 2 for places 0 to 2.
        for (std::size_t seen = counts[0]; seen <= place; seen += counts[++value]) {
        }
        return double(value);
    };
    const double low = at(below);
    if (below + 1 >= size) return low;
    return low + (at(below + 1) - low) * (rank - double(below));
}

std::optional<double> Statistics::cpk(const std::vector<double>& values, double tolerance) {
    if (values.empty()) return std::nullopt;
    const double average = mean(values);
    const std::optional<double> deviation = sigma(values, average);
    if (!deviation || *deviation == 0) return std::nullopt;
    return (tolerance - average) / (3 * *deviation);
}
