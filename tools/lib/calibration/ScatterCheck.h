#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CalibrationResult.h"
#include "MeterScatter.h"
#include "StatedRepeatability.h"

// Whether a run's readings scatter as the meter's stated repeatability says, so that a
// verdict counted on it can stand. The readings of one colour temperature's level at
// unchanged words are of one light (a copy check reads the white of the words copied,
// on another source): each one's x and y, off their mean (weighted by
// 1/σ²) and over σ at its luminance, squared and summed over every such group, are a
// chi-square of 2 (n − 1) degrees of freedom for a group of n when the stated σ is
// right. The meter scatters more than it is said to when a sum that large comes by
// chance at most falseAlarm: then no verdict counted on that figure passes.
class ScatterCheck {
public:
    static constexpr double falseAlarm = 0.001;

    explicit ScatterCheck(StatedRepeatability stated);

    // Why the readings refute the stated repeatability; none when they do not (or when
    // no level was read twice at the same words).
    std::optional<std::string> excess(const std::vector<CalibrationReading>& readings) const;

    // The chance that a chi-square of this even number of degrees of freedom is at
    // least statistic.
    static double chanceOfAtLeast(double statistic, unsigned freedom);

private:
    StatedRepeatability stated_;
    MeterScatter scatter_;
};
