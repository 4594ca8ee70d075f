// What a meter's correction to the reference does to the verdict and to its checks: the
// matrix's own residual and uncertainty counted once beside the scatter, never averaged
// away by more readings; and the drift chart's alarm on a shift, held until the meter is
// correlated again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Colour.h"
#include "CorrectedMeter.h"
#include "DriftChart.h"
#include "Estimate.h"
#include "MeterScatter.h"
#include "Recipe.h"
#include "StatedRepeatability.h"
#include "Verdict.h"

namespace {

using whitebalance::Chromaticity;
using whitebalance::Xyz;

class SteadyMeter : public Meter {
public:
    Xyz read() override { return {95, 100, 110}; }
};

// A corrected meter with a matrix that leaves nothing and is uncertain by this much.
StatedRepeatability statedThroughMatrix(double uncertainty) {
    MeterMatrix matrix;
    matrix.uncertainty = uncertainty;
    const CorrectedMeter meter(std::make_shared<SteadyMeter>(), matrix);
    Recipe recipe;
    recipe.meterNoise = MeterRepeatability::ofSigma(0.0005);
    recipe.meterNoiseStated = true;
    return StatedRepeatability::of(meter, recipe);
}

// n readings of the white at one words, all at the same point.
std::vector<CalibrationReading> readingsAt(const Chromaticity& xy, int n) {
    CalibrationReading reading;
    reading.level = CalibrationReading::Level::Gain;
    reading.xy = xy;
    reading.light = {xy.x / xy.y * 200, 200, (1 - xy.x - xy.y) / xy.y * 200};
    std::vector<CalibrationReading> readings(static_cast<std::size_t>(n), reading);
    return readings;
}

Estimate estimateOf(const std::vector<CalibrationReading>& readings, const MeterScatter& scatter) {
    return *estimateAt(readings, readings.front().words, CalibrationReading::Level::Gain, scatter);
}

TEST(MeterCorrectionTerm, TheMatrixsUncertaintyIsCountedOnceAndNeverAveragedAway) {
    const StatedRepeatability corrected = statedThroughMatrix(0.0004);
    EXPECT_DOUBLE_EQ(corrected.systematicXy, 0.0004);
    EXPECT_DOUBLE_EQ(statedThroughMatrix(0).systematicXy, 0);
    const MeterScatter with = MeterScatter::of(corrected);
    const MeterScatter without(corrected.figures);
    const Chromaticity white{0.2832, 0.2971};
    const double termAlone = sigmaOf(Estimate{colour::uvPrime(white), with.withSystematic({}, white), 200});
    ASSERT_GT(termAlone, 0);
    for (const int n : {1, 4, 64}) {
        SCOPED_TRACE(n);
        const double sigmaWith = sigmaOf(estimateOf(readingsAt(white, n), with));
        const double sigmaWithout = sigmaOf(estimateOf(readingsAt(white, n), without));
        EXPECT_GT(sigmaWith, sigmaWithout);
        EXPECT_GE(sigmaWith, termAlone);
    }
    // Many readings shrink the scatter's part, not the matrix's.
    EXPECT_LT(sigmaOf(estimateOf(readingsAt(white, 64), without)), termAlone / 4);
}

// A white 0.8 of the tolerance off its target, read 64 times: proven within it on the
// scatter alone, but not while the matrix may be off by about the remaining fifth.
TEST(MeterCorrectionTerm, AVerdictNearTheEdgeIsNotProvenWhileTheMatrixMayCarryItOut) {
    const StatedRepeatability corrected = statedThroughMatrix(0.0004);
    const Chromaticity target{0.2832, 0.2971};
    const colour::Uv targetUv = colour::uvPrime(target);
    constexpr double tolerance = 0.001;
    const Chromaticity near = colour::chromaticityOfUv({targetUv.u + 0.8 * tolerance, targetUv.v});
    const std::vector<CalibrationReading> readings = readingsAt(near, 64);
    const Verdict scatterOnly(5e-4, MeterScatter(corrected.figures));
    const Verdict withMatrix(5e-4, MeterScatter::of(corrected));
    EXPECT_TRUE(scatterOnly.passes(estimateOf(readings, scatterOnly.scatter()), targetUv, tolerance));
    EXPECT_FALSE(withMatrix.passes(estimateOf(readings, withMatrix.scatter()), targetUv, tolerance));
}

// A sustained shift of a few σ is alarmed within a few checks, on the axis it is in;
// the alarm holds after the chart comes back inside, until a new chart (a new matrix).
TEST(DriftCharts, AShiftIsAlarmedAndTheAlarmHolds) {
    constexpr double sigma = 0.0001;
    DriftChart chart(0);
    for (int check = 0; check < 20; ++check) {
        const double wobble = (check % 2 == 0 ? 1 : -1) * sigma;
        ASSERT_FALSE(chart.add({wobble, -wobble, sigma, sigma}).drifted) << check;
    }
    int checks = 0;
    DriftChart::State state;
    while (!state.drifted && checks < 10) {
        state = chart.add({0, 3 * sigma, sigma, sigma});
        ++checks;
    }
    EXPECT_TRUE(state.drifted);
    EXPECT_LE(checks, 3);
    EXPECT_GT(state.ewmaY, state.limitY);
    EXPECT_LT(std::abs(state.ewmaX), state.limitX);
    for (int check = 0; check < 30; ++check) state = chart.add({0, 0, sigma, sigma});
    EXPECT_LT(std::abs(state.ewmaY), state.limitY);
    EXPECT_TRUE(state.drifted);
    EXPECT_FALSE(DriftChart::after({}, 0).drifted);
}

}  // namespace
