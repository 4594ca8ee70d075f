#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// The figures a line's summary is made of. Percentiles interpolate between the two
// nearest ranks (as a spreadsheet's PERCENTILE.INC); Cpk is one-sided, Δu′v′ having only
// an upper limit: (tolerance − mean) / 3σ, σ the sample standard deviation.
class Statistics {
public:
    // Of at least one value.
    static double mean(const std::vector<double>& values);
    // The sample standard deviation; empty for fewer than two values.
    static std::optional<double> sigma(const std::vector<double>& values, double mean);
    // The value below which the fraction (0..1) of the values lies; empty for none.
    static std::optional<double> percentile(std::vector<double> values, double fraction);
    // The same of whole numbers given as how many there are of each (counts[n] of n).
    static std::optional<double> percentileOfCounts(const std::vector<std::size_t>& counts, double fraction);
    // Empty for fewer than two values or no spread.
    static std::optional<double> cpk(const std::vector<double>& values, double tolerance);
};
