#pragma once

#include <array>
#include <optional>
#include <string>

#include "Colour.h"
#include "Estimate.h"
#include "MeterScatter.h"

// How the calibration judges its readings. A level passes when the chance that its
// light lies outside the tolerance circle about the target, by the estimate of its
// light at the final words, is at most the recipe's false_pass_chance. Its default,
// 5e-4, passed none outside on thousands of seeded panels; 1e-3 passed one colour
// temperature in some 8000 just outside (by 2 % of the tolerance). Where the estimate
// comes from is the method's: the per-register method averages the readings at the
// final words, the model method carries earlier ones there too.
class Verdict {
public:
    Verdict(double falsePassChance, MeterScatter scatter)
        : falsePassChance_(falsePassChance), scatter_(scatter) {}

    const MeterScatter& scatter() const { return scatter_; }

    // None, for a level not read at the final words, never passes.
    bool passes(const std::optional<Estimate>& estimate, const colour::Uv& target, double tolerance) const;
    // The estimate outside the tolerance beyond doubt: the chance that the light lies
    // inside is at most false_pass_chance. None never fails so.
    bool provesOutside(const std::optional<Estimate>& estimate, const colour::Uv& target,
                       double tolerance) const;

    // One level's part in a verdict the readings ran out before.
    struct Judged {
        const char* level;
        std::optional<Estimate> estimate;
        double tolerance;
        bool passed;
    };
    // Why the readings ran out, level by level: an estimate outside the tolerance is "not
    // within tolerance"; one inside that the verdict could not prove says what would
    // have passed at its uncertainty.
    // Its estimate lies outside its tolerance (not merely unproven inside); none does not.
    static bool outside(const Judged& judged, const colour::Uv& target);
    std::string spentReason(unsigned reads, const std::array<Judged, 2>& levels,
                            const colour::Uv& target) const;

    // Whether words copied to another source took: its white within tolerance, or
    // within the meter's scatter of the reference source's confirmed white.
    bool copyTook(const CalibrationReading& check, double gainTolerance,
                  const whitebalance::Chromaticity& confirmedWhite) const;

private:
    // The farthest from the target, in the estimate's direction, that an estimate of this
    // uncertainty would have passed at; none when not even one on the target would.
    std::optional<double> passingDistance(const Estimate& estimate, const colour::Uv& target,
                                          double tolerance) const;

    double falsePassChance_;
    MeterScatter scatter_;
};
