// The model method's estimate of a level at the final words from every reading of the
// colour temperature: readings at the words are averaged as they are, readings at
// other words are carried there by the fit with its error counted once for the change
// they share, so that a reading far from the words counts for little.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CarriedEstimate.h"
#include "Colour.h"
#include "Estimate.h"
#include "FittedResponse.h"
#include "MeterScatter.h"
#include "PanelModel.h"

namespace {

using Level = CalibrationReading::Level;
using whitebalance::Words;

constexpr double gainLevel = 80;
constexpr double offsetLevel = 20;

// The nominal panel is what the fit assumes of every panel, so a fit to its light is
// exact and carried readings land on its true light.
class CarriedEstimateTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fitted_.fit(start_, light(gainLevel, start_), light(offsetLevel, start_)));
    }

    whitebalance::Xyz light(double level, const Words& words) const { return panel_.light(level, words, 50); }

    CalibrationReading reading(Level level, const Words& words) const {
        CalibrationReading r;
        r.level = level;
        r.levelPercent = level == Level::Gain ? gainLevel : offsetLevel;
        r.words = words;
        r.light = light(r.levelPercent, words);
        r.xy = colour::chromaticity(r.light);
        return r;
    }

    std::optional<Estimate> at(const std::vector<CalibrationReading>& readings, const Words& words,
                               Level level) const {
        return carriedEstimate(fitted_, scatter_, readings, words, level);
    }

    const PanelModel panel_;
    const Words start_{1024, 1024, 1024, 1024, 1024, 1024};
    const Words final_{1000, 1024, 1080, 1040, 1024, 1000};
    FittedResponse fitted_{gainLevel, offsetLevel};
    const MeterScatter scatter_{MeterRepeatability::ofSigma(0.0005)};
};

Words moved(Words words, int by) {
    words[whitebalance::RedGain] = static_cast<std::uint16_t>(words[whitebalance::RedGain] + by);
    words[whitebalance::BlueOffset] = static_cast<std::uint16_t>(words[whitebalance::BlueOffset] - 4 * by);
    return words;
}

// Readings only at the words: their average (weighted by each one's scatter, alike for
// readings this close), its scatter shrunk by their number.
TEST_F(CarriedEstimateTest, ReadingsAtTheWordsAreTheirAverage) {
    for (const Level level : {Level::Gain, Level::Offset}) {
        std::vector<CalibrationReading> readings(3, reading(level, final_));
        readings[1].xy.x += 0.0004;
        readings[2].xy.y -= 0.0003;
        for (CalibrationReading& r : readings) {
            r.light = {r.xy.x / r.xy.y * r.light.Y, r.light.Y, (1 - r.xy.x - r.xy.y) / r.xy.y * r.light.Y};
        }
        const auto carried = at(readings, final_, level);
        const auto averaged = estimateAt(readings, final_, level, scatter_);
        ASSERT_TRUE(carried && averaged);
        EXPECT_NEAR(carried->uv.u, averaged->uv.u, 1e-6);
        EXPECT_NEAR(carried->uv.v, averaged->uv.v, 1e-6);
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(carried->covariance[k], averaged->covariance[k],
                        0.02 * std::abs(averaged->covariance[k]));
        }
        EXPECT_NEAR(carried->luminance, averaged->luminance, 1e-9);
    }
}

// Readings at other words land on the light at the words, and count for less than
// readings there by the fit's error on the change (the white's scatter is the same at
// either words: it is brighter than 100 cd/m²).
TEST_F(CarriedEstimateTest, CarriedReadingsLandOnTheLightAtTheWords) {
    for (const Level level : {Level::Gain, Level::Offset}) {
        const double percent = level == Level::Gain ? gainLevel : offsetLevel;
        const std::vector<CalibrationReading> readings = {
            reading(level, moved(final_, 16)), reading(level, moved(final_, -8)), reading(level, final_)};
        const auto estimate = at(readings, final_, level);
        ASSERT_TRUE(estimate);
        const colour::Uv truth = colour::uvPrimeOfLight(light(percent, final_));
        EXPECT_NEAR(estimate->uv.u, truth.u, 5e-5);
        EXPECT_NEAR(estimate->uv.v, truth.v, 5e-5);
    }
    const CalibrationReading here = reading(Level::Gain, final_);
    const auto carried = at({reading(Level::Gain, moved(final_, 48)), here}, final_, Level::Gain);
    const auto both = at({here, here}, final_, Level::Gain);
    ASSERT_TRUE(carried && both);
    EXPECT_GT(sigmaOf(*carried), 1.05 * sigmaOf(*both));
    EXPECT_LT(sigmaOf(*carried), sigmaOf(*at({here}, final_, Level::Gain)));
}

// Carried along opposite changes, two readings' carry errors cancel; along the same
// change they add. The pair on either side is the surer.
TEST_F(CarriedEstimateTest, OppositeChangesCountTheFitsErrorLess) {
    const Level level = Level::Gain;
    const auto either =
        at({reading(level, moved(final_, 32)), reading(level, moved(final_, -32))}, final_, level);
    const auto same =
        at({reading(level, moved(final_, 32)), reading(level, moved(final_, 32))}, final_, level);
    ASSERT_TRUE(either && same);
    EXPECT_LT(sigmaOf(*either), sigmaOf(*same));
}

// A reading far from the words lands on their light within the fit's error on so long a
// change, and that error weighs it far below one there: with it, a reading at the words
// is barely surer than alone; a reading carried a short way, by contrast, counts nearly
// in full.
TEST_F(CarriedEstimateTest, AFarReadingCountsForLittle) {
    const Level level = Level::Gain;
    const CalibrationReading here = reading(level, final_);
    const CalibrationReading far = reading(level, {1300, 1024, 800, 1024, 1024, 1024});
    const auto farAlone = at({far}, final_, level);
    ASSERT_TRUE(farAlone);
    const colour::Uv truth = colour::uvPrimeOfLight(light(gainLevel, final_));
    EXPECT_LT(std::hypot(farAlone->uv.u - truth.u, farAlone->uv.v - truth.v), 3 * sigmaOf(*farAlone));
    const auto alone = at({here}, final_, level);
    const auto withFar = at({far, here}, final_, level);
    const auto withNear = at({reading(level, moved(final_, 8)), here}, final_, level);
    ASSERT_TRUE(alone && withFar && withNear);
    EXPECT_GT(sigmaOf(*withFar), 0.95 * sigmaOf(*alone));
    EXPECT_LT(sigmaOf(*withFar), sigmaOf(*alone));
    EXPECT_LT(sigmaOf(*withNear), 0.8 * sigmaOf(*alone));
}

}  // namespace
