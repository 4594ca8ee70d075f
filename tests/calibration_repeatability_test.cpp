// The meter's repeatability measured before the loop and pooled over a line's sets, and
// the placement check: a reading far off its level's luminance is a fault, not light.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CalibrationReport.h"
#include "Calibrator.h"
#include "DimReadingMeter.h"
#include "FailureKind.h"
#include "LevelLuminance.h"
#include "ModelSet.h"
#include "RepeatabilityPool.h"
#include "TwoWhitesRecipe.h"

namespace {

using stationtest::DimReadingMeter;
using testing::HasSubstr;
using testing::StartsWith;

// The line recipe's tolerances on the usual two whites, the recipe stating an analyser.
Recipe lineRecipe() {
    Recipe r = tavotest::twoWhitesRecipe();
    for (Recipe::ColourTemperature& t : r.colourTemperatures) {
        t.gainTolerance = 0.0015;
        t.offsetTolerance = 0.003;
    }
    r.meterNoise = MeterRepeatability::analyser();
    r.meterNoiseStated = true;
    return r;
}

Calibrator::Options told(const Recipe& r) {
    Calibrator::Options options;
    options.meterNoise = {r.meterNoise, StatedRepeatability::recipeSource};
    return options;
}

unsigned placementFaults(const CalibrationResult& result) {
    unsigned faults = 0;
    for (const TemperatureResult& t : result.temperatures)
        for (const CalibrationReading& reading : t.path) faults += !reading.placementFault.empty();
    for (const SourceCheck& copy : result.copies) faults += !copy.reading.placementFault.empty();
    return faults;
}

TEST(RepeatabilityPool, TheUpperBoundsChiSquareQuantilesAreRight) {
    // The values a chi-square of 8, 20 and 80 degrees of freedom exceeds 95 times in 100.
    EXPECT_NEAR(RepeatabilityPool::chiSquareExceeded(0.95, 8), 2.733, 1e-3);
    EXPECT_NEAR(RepeatabilityPool::chiSquareExceeded(0.95, 20), 10.851, 1e-3);
    EXPECT_NEAR(RepeatabilityPool::chiSquareExceeded(0.95, 80), 60.391, 1e-3);
}

// The first set measures: five readings of each level at its starting words, counted in
// its first colour temperature's readings but not against max_reads; the report says
// "measured" with the figures and the readings. A second set on the same kind of meter
// takes the pool's figure and reads nothing more for it; a set on another kind measures.
TEST(RepeatabilityPool, TheFirstSetMeasuresAndTheNextOnTheSameMeterDoesNot) {
    const Recipe r = lineRecipe();
    RepeatabilityPool pool;
    Calibrator::Options options = told(r);
    options.repeatability = &pool;
    options.meterKind = "spotread";

    ModelSet first(1, MeterRepeatability::analyser(), 11);
    const CalibrationResult measured = Calibrator(r, first, first, first, {}, options).run();
    EXPECT_TRUE(measured.passed) << measured.temperatures.front().reason;
    const TemperatureResult& firstTemperature = measured.temperatures.front();
    EXPECT_EQ(firstTemperature.repeatabilityReads, 2 * RepeatabilityPool::readingsPerLevel);
    EXPECT_LE(firstTemperature.reads, r.maxReads + firstTemperature.repeatabilityReads);
    EXPECT_GT(firstTemperature.reads, firstTemperature.repeatabilityReads);
    EXPECT_EQ(measured.temperatures.back().repeatabilityReads, 0u);
    for (unsigned i = 0; i < firstTemperature.repeatabilityReads; ++i)
        EXPECT_EQ(firstTemperature.path[i].words, firstTemperature.path.front().words);
    EXPECT_EQ(measured.meterNoise.source, "measured");
    EXPECT_EQ(measured.meterNoise.readings, 10u);
    EXPECT_EQ(measured.meterNoise.floor, StatedRepeatability::recipeSource);
    // Never below the analyser's figures the recipe states, at either level.
    EXPECT_GE(measured.meterNoise.figures.xy100, 0.00025);
    EXPECT_GE(measured.meterNoise.figures.xyBelow, 0.0005);
    const nlohmann::json noise = CalibrationReport(measured).json().at("meter_noise");
    EXPECT_EQ(noise.at("source"), "measured");
    EXPECT_EQ(noise.at("readings"), 10);
    EXPECT_EQ(noise.at("sigma_xy_100"), measured.meterNoise.figures.xy100);
    EXPECT_EQ(CalibrationReport(measured).json()["colour_temperatures"][0]["repeatability_reads"], 10);

    ModelSet second(2, MeterRepeatability::analyser(), 22);
    const CalibrationResult pooled = Calibrator(r, second, second, second, {}, options).run();
    EXPECT_EQ(pooled.temperatures.front().repeatabilityReads, 0u);
    EXPECT_EQ(pooled.meterNoise.source, "measured");
    EXPECT_EQ(pooled.meterNoise.figures, measured.meterNoise.figures);

    options.meterKind = "command";
    ModelSet third(3, MeterRepeatability::analyser(), 33);
    const CalibrationResult other = Calibrator(r, third, third, third, {}, options).run();
    EXPECT_EQ(other.temperatures.front().repeatabilityReads, 10u);
    EXPECT_EQ(other.meterNoise.readings, 10u);
}

// Not asked to measure, nothing changes: no repeated readings, the stated figure.
TEST(RepeatabilityPool, WithoutAPoolTheStatedFigureStands) {
    const Recipe r = lineRecipe();
    ModelSet set(1, MeterRepeatability::analyser(), 11);
    const CalibrationResult result = Calibrator(r, set, set, set, {}, told(r)).run();
    EXPECT_EQ(result.temperatures.front().repeatabilityReads, 0u);
    EXPECT_EQ(result.meterNoise.source, StatedRepeatability::recipeSource);
    EXPECT_FALSE(CalibrationReport(result).json()["meter_noise"].contains("readings"));
}

// A colorimeter in front of a station told it is an analyser: measured over a line of
// eight sets, the grey's figure the verdict counts on is at least the colorimeter's
// true σ there, not the analyser's it was told; the later sets measure nothing.
TEST(RepeatabilityPool, AMeterNoisierThanStatedIsCountedOnAsMeasured) {
    const Recipe r = lineRecipe();
    RepeatabilityPool line;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        ModelSet set(seed, MeterRepeatability::colorimeter(), 100 + seed);
        Calibrator::Options options = told(r);
        options.repeatability = &line;
        options.meterKind = "command";
        const CalibrationResult result = Calibrator(r, set, set, set, {}, options).run();
        EXPECT_EQ(result.temperatures.front().repeatabilityReads, seed == 1 ? 10u : 0u);
        EXPECT_EQ(result.meterNoise.source, "measured");
    }
    // Seven more sets' readings of the same kind of meter pooled in.
    for (std::uint64_t seed = 2; seed <= 8; ++seed) {
        ModelSet set(seed, MeterRepeatability::colorimeter(), 200 + seed);
        RepeatabilityPool own;
        Calibrator::Options options = told(r);
        options.repeatability = &own;
        options.meterKind = "command";
        const CalibrationResult result = Calibrator(r, set, set, set, {}, options).run();
        const auto& path = result.temperatures.front().path;
        line.add("command", {path.begin(), path.begin() + 10});
    }
    const auto pooled = line.figures("command", told(r).meterNoise);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->readings, 80u);
    const double greyY = pooled->figures.lowerFrom;
    EXPECT_GT(pooled->figures.xyBelow, 1.5 * MeterRepeatability::analyser().xyAt(greyY));
    EXPECT_GE(pooled->figures.xyBelow, MeterRepeatability::colorimeter().xyAt(greyY));
    EXPECT_LE(pooled->figures.xyBelow, 1.6 * MeterRepeatability::colorimeter().xyAt(greyY));
}

// A meter that reads one reading far too dim: the colour temperature that got it ends,
// not passed, with the placement fault as its reason; the reading is recorded and
// counted but weighs in nothing; the run goes on and the other colour temperature
// passes. A later reading is judged by the set's earlier ones; the set's first grey
// has only the next to disagree with, and which of the two is off cannot be told.
TEST(PlacementCheck, AReadingFarTooDimIsAFaultNotLight) {
    const Recipe r = lineRecipe();
    const struct {
        const char* what;
        unsigned dim;
        const char* says;
    } cases[] = {
        {"a later reading of the first colour temperature", 4, "0.01 times the"},
        {"the set's first grey", 2, "either reading may be off: neither counts"},
        {"the second colour temperature's first reading", 0, "0.01 times the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelSet set(5, MeterRepeatability::analyser(), 55);
        // The second colour temperature's first reading: past the first's readings.
        unsigned dim = c.dim;
        if (dim == 0) {
            ModelSet probe(5, MeterRepeatability::analyser(), 55);
            dim = Calibrator(r, probe, probe, probe, {}, told(r)).run().temperatures.front().reads + 1;
        }
        DimReadingMeter meter(set, dim);
        const CalibrationResult result = Calibrator(r, set, meter, set, {}, told(r)).run();
        EXPECT_FALSE(result.passed);
        EXPECT_TRUE(result.failure.empty()) << result.failure;
        EXPECT_EQ(placementFaults(result), 1u);
        ASSERT_EQ(result.temperatures.size(), 2u);
        const bool inFirst = c.dim != 0;
        const TemperatureResult& faulted = result.temperatures[inFirst ? 0 : 1];
        const TemperatureResult& other = result.temperatures[inFirst ? 1 : 0];
        EXPECT_FALSE(faulted.passed);
        EXPECT_THAT(faulted.reason, StartsWith("placement fault: the "));
        EXPECT_THAT(faulted.reason, HasSubstr(c.says));
        EXPECT_THAT(faulted.reason, HasSubstr("this set's earlier readings of it"));
        EXPECT_EQ(faulted.path.back().placementFault, faulted.reason);
        EXPECT_EQ(faulted.reads, faulted.path.size());
        EXPECT_TRUE(other.passed) << other.reason;
        const nlohmann::json report = CalibrationReport(result).json();
        EXPECT_EQ(report["colour_temperatures"][inFirst ? 0 : 1]["path"].back()["placement_fault"],
                  faulted.reason);
    }
}

// A set whose very first reading is off: against its own readings there is nothing yet,
// but the line's earlier sets show what the white should read.
TEST(PlacementCheck, ASetsFirstReadingIsCheckedAgainstTheLine) {
    const Recipe r = lineRecipe();
    LevelLuminance line;
    Calibrator::Options options = told(r);
    options.lineLuminance = &line;
    ModelSet earlier(6, MeterRepeatability::analyser(), 66);
    ASSERT_TRUE(Calibrator(r, earlier, earlier, earlier, {}, options).run().passed);
    ASSERT_TRUE(line.median(CalibrationReading::Level::Gain));

    ModelSet set(7, MeterRepeatability::analyser(), 77);
    DimReadingMeter meter(set, 1);
    const CalibrationResult result = Calibrator(r, set, meter, set, {}, options).run();
    EXPECT_FALSE(result.passed);
    EXPECT_THAT(result.temperatures.front().reason, StartsWith("placement fault: the gain level (80 %)"));
    EXPECT_THAT(result.temperatures.front().reason, HasSubstr("the line's earlier sets"));
    EXPECT_EQ(failureKindOf(result), FailureKind::placement);
}

// Good sets never trip it: a line of the simulator's panels one after another, each
// checked against its own readings and the sets before it, on both meter classes and
// both recipes.
TEST(PlacementCheck, AGoodPopulationNeverTripsIt) {
    for (const bool tight : {false, true}) {
        for (const MeterRepeatability& meter :
             {MeterRepeatability::analyser(), MeterRepeatability::colorimeter()}) {
            SCOPED_TRACE(meter.name + (tight ? ", tight recipe" : ", line recipe"));
            const Recipe r = tight ? tavotest::twoWhitesRecipe() : lineRecipe();
            LevelLuminance line;
            Calibrator::Options options;
            options.meterNoise = {meter, StatedRepeatability::recipeSource};
            options.lineLuminance = &line;
            unsigned faults = 0;
            for (std::uint64_t seed = 1; seed <= 150; ++seed) {
                ModelSet set(seed, meter, 7919 * seed + 1);
                faults += placementFaults(Calibrator(r, set, set, set, {}, options).run());
            }
            EXPECT_EQ(faults, 0u);
            EXPECT_TRUE(line.median(CalibrationReading::Level::Offset));
        }
    }
}

}  // namespace

// A line that runs for weeks keeps only its latest sets' luminance: the oldest give way,
// so a level that drifted is judged by what it shows now, in memory that stays bounded.
TEST(PlacementCheck, TheLinesLuminanceKeepsItsNewestReadingsAlone) {
    LevelLuminance line;
    const auto gain = CalibrationReading::Level::Gain;
    for (std::size_t i = 0; i < LevelLuminance::kept; ++i) line.add(gain, 100);
    for (std::size_t i = 0; i < LevelLuminance::kept / 2 + 1; ++i) line.add(gain, 80);
    EXPECT_EQ(line.count(gain), LevelLuminance::kept);
    EXPECT_EQ(line.median(gain), 80);
}
