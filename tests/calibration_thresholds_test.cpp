// The verdict's and the scatter check's thresholds against their closed forms, worked
// out here apart from the code's numerical ones. On target with an isotropic σ, the
// chance that the light lies outside a circle of radius r is e^(−r²/2σ²) (Rayleigh), so
// a level passes exactly when r ≥ σ·√(−2 ln p). Two readings of one light d apart in x
// give a chi-square d²/2σ² on two degrees of freedom, whose chance of being exceeded is
// e^(−d²/4σ²), so the readings raise (or confirm) an alarm exactly when
// d ≥ 2σ·√(−ln alarm).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CalibrationResult.h"
#include "Estimate.h"
#include "MeterScatter.h"
#include "ScatterCheck.h"
#include "StatedRepeatability.h"
#include "Verdict.h"

namespace {

// Just inside and just outside each threshold: far above the numerical error of either.
constexpr double margin = 0.01;

struct VerdictCase {
    double sigma;
    double falsePassChance;
};

class VerdictClosedForm : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictClosedForm, OnTargetALevelPassesExactlyFromSigmaTimesRootOfMinusTwoLnP) {
    const auto [sigma, p] = GetParam();
    const Verdict verdict(p, MeterScatter(MeterRepeatability::analyser()));
    const colour::Uv target{0.1888, 0.4457};
    Estimate estimate;
    estimate.uv = target;
    estimate.covariance = {sigma * sigma, 0, sigma * sigma};
    const double threshold = sigma * std::sqrt(-2 * std::log(p));
    EXPECT_TRUE(verdict.passes(estimate, target, threshold * (1 + margin))) << threshold;
    EXPECT_FALSE(verdict.passes(estimate, target, threshold * (1 - margin))) << threshold;
    // Nor can such an estimate be proved outside, at any tolerance of that size.
    EXPECT_FALSE(verdict.provesOutside(estimate, target, threshold * (1 - margin)));
}

INSTANTIATE_TEST_SUITE_P(SigmasAndChances, VerdictClosedForm,
                         testing::Values(VerdictCase{0.0002, 5e-4}, VerdictCase{0.0005, 5e-4},
                                         VerdictCase{0.0005, 1e-3}, VerdictCase{0.001, 0.05},
                                         VerdictCase{0.0001, 1e-5}));

// Two readings of the white at unchanged words, d apart in x.
std::vector<CalibrationReading> twoReadings(double d) {
    CalibrationReading reading;
    reading.light = {95, 100, 108};
    reading.xy = {0.3127, 0.3290};
    std::vector<CalibrationReading> readings(2, reading);
    readings[1].xy.x += d;
    return readings;
}

class ScatterCheckClosedForm : public testing::Test {
protected:
    const StatedRepeatability stated{MeterRepeatability::analyser(), StatedRepeatability::recipeSource};
    const ScatterCheck check{stated};
    const double sigma = MeterScatter(stated.figures).sigmaAt(100);

    double threshold(double alarm) const { return 2 * sigma * std::sqrt(-std::log(alarm)); }
};

TEST_F(ScatterCheckClosedForm, ReadingsRaiseTheAlarmExactlyFromTheFalseAlarmsDistance) {
    const double d = threshold(ScatterCheck::falseAlarm);
    EXPECT_TRUE(check.excess(twoReadings(d * (1 + margin))));
    EXPECT_FALSE(check.excess(twoReadings(d * (1 - margin))));
}

// The confirmation's threshold is its own, looser one: readings that could not raise the
// alarm can confirm it, and those just short of its distance cannot.
TEST_F(ScatterCheckClosedForm, ReadingsTakenAgainConfirmExactlyFromTheConfirmingAlarmsDistance) {
    const double d = threshold(ScatterCheck::confirmingAlarm);
    ASSERT_LT(d, threshold(ScatterCheck::falseAlarm));
    EXPECT_TRUE(check.confirmed(twoReadings(d * (1 + margin))));
    EXPECT_FALSE(check.excess(twoReadings(d * (1 + margin))));
    EXPECT_FALSE(check.confirmed(twoReadings(d * (1 - margin))));
}

}  // namespace
