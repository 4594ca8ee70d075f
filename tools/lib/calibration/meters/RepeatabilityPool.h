#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CalibrationResult.h"
#include "StatedRepeatability.h"

// The meter's repeatability as the station measures it: repeated readings of one field
// at each pattern level, before the first loop of a run, pooled over the sets of a line
// that read with the same kind of meter (the meter's class when it tells one, else its
// kind), so that a set that starts after one measured need not measure again. The sets
// of a line share one pool across their threads.
//
// A handful of readings gives only a rough σ, so the verdict counts on an upper bound:
// at each level, the pooled sum of squares of x and y about their means over the
// chi-square quantile that 95 % of such sums exceed (for 5 readings, 8 degrees of
// freedom, 1.7 times the σ they show), and never below the figure the meter or the
// recipe states. A meter measured noisier than stated is counted on as measured; one
// measured quieter is counted on as stated.
class RepeatabilityPool {
public:
    // The readings a set takes of each level.
    static constexpr unsigned readingsPerLevel = 5;
    // The confidence of the upper bound.
    static constexpr double confidence = 0.95;

    // Whether a set on this kind of meter has measured.
    bool measured(const std::string& meter) const;
    // One set's repeated readings: each level's at unchanged words.
    void add(const std::string& meter, const std::vector<CalibrationReading>& readings);
    // The figures the verdict counts on, source "measured"; none before a set measured.
    std::optional<StatedRepeatability> figures(const std::string& meter,
                                               const StatedRepeatability& stated) const;

    // The value that a chi-square of this even number of degrees of freedom exceeds
    // with this chance.
    static double chiSquareExceeded(double chance, unsigned freedom);

private:
    struct Sums {
        double squares = 0;
        unsigned freedom = 0;
        double luminance = 0;
        unsigned readings = 0;
    };
    using Levels = std::array<Sums, 2>;

    mutable std::mutex mutex_;
    std::map<std::string, Levels> pooled_;
};
