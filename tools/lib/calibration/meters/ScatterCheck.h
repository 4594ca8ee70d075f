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
// chance at most falseAlarm. That alone would send one good set in 1,000 to rework, so
// the alarm stands only when readings taken again at one light after it, tested alone,
// confirm it: a sum that large comes by chance at most confirmingAlarm. Then no verdict
// counted on that figure passes. An honest meter is refuted in about 1 run of 100,000
// instead of 1 of 1,000, while a meter scattering twice its figure or more is still
// refuted nearly whenever the run's readings raise the alarm (a colorimeter told it is
// an analyser: 44.8 % of 4,000 runs, against 45.4 % on the run's readings alone).
class ScatterCheck {
public:
    static constexpr double falseAlarm = 0.001;
    static constexpr double confirmingAlarm = 0.01;
    // The readings of each level taken again to confirm an alarm.
    static constexpr unsigned confirmingReadings = 4;

    explicit ScatterCheck(StatedRepeatability stated);

    // Why the readings refute the stated repeatability; none when they do not (or when
    // no level was read twice at the same words).
    std::optional<std::string> excess(const std::vector<CalibrationReading>& readings) const;
    // Whether readings taken again after an alarm confirm it: what to add to its text;
    // none when they do not.
    std::optional<std::string> confirmed(const std::vector<CalibrationReading>& retaken) const;

    // The chance that a chi-square of this even number of degrees of freedom is at
    // least statistic.
    static double chanceOfAtLeast(double statistic, unsigned freedom);

private:
    // Whether the stated figure has a scatter to weigh readings by.
    bool weighs() const;

    StatedRepeatability stated_;
    MeterScatter scatter_;
};
