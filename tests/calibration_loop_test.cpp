// The white-balance loop on simulated panels: a pass holds on the true light, within the
// read cap, fails a colour temperature that needs a word out of range, copies the
// words to the other sources and stops on a meter that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Calibrator.h"
#include "Colour.h"
#include "ModelSet.h"
#include "RegisterCalibrator.h"
#include "TwoWhitesRecipe.h"

namespace {

Recipe recipe() { return tavotest::twoWhitesRecipe(); }

// The loop told the meter's scatter as it is.
Calibrator::Options knowing(double noise) {
    Calibrator::Options options;
    options.meterNoise.figures = MeterRepeatability::ofSigma(noise);
    return options;
}

// The true light of the reference source's colour temperature, against its target.
void expectTrulyWithin(ModelSet& set, const Recipe& r, const TemperatureResult& t) {
    set.selectSource(r.referenceSource);
    set.selectColourTemperature(t.choice);
    EXPECT_LE(colour::deltaUv(colour::chromaticity(set.truthAt(r.gainLevel)), t.target), t.gainTolerance)
        << "colour temperature " << t.choice;
    EXPECT_LE(colour::deltaUv(colour::chromaticity(set.truthAt(r.offsetLevel)), t.target), t.offsetTolerance)
        << "colour temperature " << t.choice;
}

// A verdict of the per-register method rests on readings of both levels taken at the
// final words.
void expectReadAtTheFinalWords(const TemperatureResult& t) {
    for (CalibrationReading::Level level :
         {CalibrationReading::Level::Gain, CalibrationReading::Level::Offset}) {
        EXPECT_TRUE(std::any_of(t.path.begin(), t.path.end(),
                                [&](const CalibrationReading& reading) {
                                    return reading.level == level && reading.words == t.words;
                                }))
            << "colour temperature " << t.choice;
    }
}

// A verdict of the model method rests on a reading taken at the final words and on
// readings of the other level, which the model carries there when it was not read again.
void expectReadAtOrCarriedToTheFinalWords(const TemperatureResult& t) {
    const auto readAt = [&](CalibrationReading::Level level, bool atTheFinalWords) {
        return std::any_of(t.path.begin(), t.path.end(), [&](const CalibrationReading& reading) {
            return reading.level == level && (!atTheFinalWords || reading.words == t.words);
        });
    };
    using Level = CalibrationReading::Level;
    EXPECT_TRUE(readAt(Level::Gain, true) || readAt(Level::Offset, true))
        << "colour temperature " << t.choice;
    for (Level level : {Level::Gain, Level::Offset})
        EXPECT_TRUE(readAt(level, false)) << "colour temperature " << t.choice;
}

struct PanelCase {
    std::uint64_t seed;
    double noise;
};

class CalibratorPanelTest : public testing::TestWithParam<PanelCase> {};

// Without noise every panel passes on its true light; with the meter's default scatter
// a colour temperature may run out of readings unproven, but a pass always holds on the
// true light.
TEST_P(CalibratorPanelTest, PassesOnlyOnTheTrueLightWithinTheCap) {
    const Recipe r = recipe();
    const bool noiseless = GetParam().noise == 0;
    ModelSet set(GetParam().seed, GetParam().noise, GetParam().seed + 100);
    unsigned reported = 0;
    Calibrator calibrator(
        r, set, set, set, [&](const CalibrationReading&) { ++reported; }, knowing(GetParam().noise));
    const CalibrationResult result = calibrator.run();
    EXPECT_TRUE(result.failure.empty()) << result.failure;
    if (noiseless) {
        EXPECT_TRUE(result.passed);
    }
    ASSERT_EQ(result.temperatures.size(), 2u);
    unsigned reads = 0;
    for (const TemperatureResult& t : result.temperatures) {
        if (noiseless) {
            EXPECT_TRUE(t.passed) << t.reason;
        }
        EXPECT_LE(t.reads, r.maxReads);
        EXPECT_EQ(t.path.size(), t.reads);
        EXPECT_EQ(t.words, set.words(r.referenceSource, t.choice));
        for (std::uint16_t word : t.words) {
            EXPECT_EQ(word % 8, 0);
            EXPECT_GE(word, whitebalance::lowestWord);
            EXPECT_LE(word, whitebalance::highestWord);
        }
        if (t.passed) {
            // What confirmed each level: an estimate at the final words within tolerance,
            // from readings taken there or carried there.
            EXPECT_EQ(t.finalGain.words, t.words);
            EXPECT_EQ(t.finalOffset.words, t.words);
            EXPECT_LE(t.finalGain.duv, t.gainTolerance);
            EXPECT_LE(t.finalOffset.duv, t.offsetTolerance);
            expectReadAtOrCarriedToTheFinalWords(t);
            expectTrulyWithin(set, r, t);
        } else {
            // The simulator's panels all reach their targets, so under noise the one
            // honest failure is a verdict the readings could not prove, and only once
            // the cap is spent.
            EXPECT_EQ(t.reads, r.maxReads) << t.reason;
            EXPECT_NE(t.reason.find("not proven within tolerance"), std::string::npos) << t.reason;
        }
        reads += t.reads;
    }
    EXPECT_EQ(reported, reads + result.copies.size());
    EXPECT_EQ(set.readings(), reported);
}

INSTANTIATE_TEST_SUITE_P(Panels, CalibratorPanelTest,
                         testing::Values(PanelCase{1, 0}, PanelCase{2, 0}, PanelCase{3, 0},
                                         // noiseless, then the first noisy seeds, none left out
                                         PanelCase{1, 0.0005}, PanelCase{2, 0.0005}, PanelCase{3, 0.0005},
                                         PanelCase{4, 0.0005}, PanelCase{5, 0.0005}, PanelCase{6, 0.0005},
                                         // a meter twice as noisy, as the loop is told
                                         PanelCase{1, 0.001}, PanelCase{2, 0.001}));

// After a move, the level the verdict is surer of by the readings carried there is not
// read again when the other's reading there proves both: such a pass holds on the true
// light, and its final reading of the carried level stands at the final words.
TEST(CalibratorTest, ALevelCarriedToTheFinalWordsIsNotReadAgainThere) {
    const Recipe r = recipe();
    unsigned carried = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        ModelSet set(seed, 0.0005, seed + 100);
        const CalibrationResult result = Calibrator(r, set, set, set, {}, knowing(0.0005)).run();
        for (const TemperatureResult& t : result.temperatures) {
            if (!t.passed) continue;
            for (const CalibrationReading* final : {&t.finalGain, &t.finalOffset}) {
                const bool readThere =
                    std::any_of(t.path.begin(), t.path.end(), [&](const CalibrationReading& x) {
                        return x.level == final->level && x.words == t.words;
                    });
                if (readThere) continue;
                ++carried;
                EXPECT_EQ(final->words, t.words);
                EXPECT_EQ(final->levelPercent,
                          final->level == CalibrationReading::Level::Gain ? r.gainLevel : r.offsetLevel);
                expectTrulyWithin(set, r, t);
            }
        }
    }
    EXPECT_GT(carried, 0u);
}

TEST(CalibratorTest, CopiesTheWordsToEachSourceAndChecksEach) {
    const Recipe r = recipe();
    ModelSet set(8, 0);
    const CalibrationResult result = Calibrator(r, set, set, set, {}, knowing(0)).run();
    ASSERT_TRUE(result.passed) << result.failure;
    ASSERT_EQ(result.copies.size(), r.copyToSources.size() * r.colourTemperatures.size());
    for (const SourceCheck& check : result.copies) {
        const TemperatureResult& t = result.temperatures.at(check.choice);
        EXPECT_TRUE(check.passed) << check.reason;
        EXPECT_EQ(set.words(check.source, check.choice), t.words) << "source " << check.source;
        EXPECT_EQ(check.reading.words, t.words);
        EXPECT_EQ(check.reading.level, CalibrationReading::Level::Gain);
    }
    // The colour temperature the recipe leaves alone keeps its words everywhere.
    for (unsigned source = 0; source < ModelSet::sources; ++source) {
        for (std::uint16_t word : set.words(source, 2)) EXPECT_EQ(word, whitebalance::nominalWord);
    }
}

TEST(CalibratorTest, ATargetOutOfReachFailsWithTheWordThatWouldLeaveTheRange) {
    Recipe r = recipe();
    // Beyond the red primary: no words within 30..2017 make that white.
    r.colourTemperatures[1].target = {0.66, 0.32};
    r.copyToSources.clear();
    ModelSet set(std::nullopt, 0);
    const CalibrationResult result = Calibrator(r, set, set, set, {}, knowing(0)).run();
    EXPECT_FALSE(result.passed);
    EXPECT_TRUE(result.failure.empty()) << result.failure;
    ASSERT_EQ(result.temperatures.size(), 2u);
    EXPECT_TRUE(result.temperatures[0].passed) << result.temperatures[0].reason;
    const TemperatureResult& unreachable = result.temperatures[1];
    EXPECT_FALSE(unreachable.passed);
    EXPECT_LE(unreachable.reads, r.maxReads);
    const std::string& reason = unreachable.reason;
    EXPECT_TRUE(std::any_of(whitebalance::wordNames.begin(), whitebalance::wordNames.end(),
                            [&](std::string_view name) { return reason.starts_with(name); }))
        << reason;
    EXPECT_TRUE(reason.find(" would have to go ") != std::string::npos) << reason;
    EXPECT_TRUE(reason.find("2017") != std::string::npos || reason.find("30") != std::string::npos) << reason;
    for (std::uint16_t word : set.words(r.referenceSource, 1)) {
        EXPECT_GE(word, whitebalance::lowestWord);
        EXPECT_LE(word, whitebalance::highestWord);
    }
}

// A meter that gives out after some readings.
class FailingMeter : public Meter {
public:
    FailingMeter(Meter& meter, unsigned good) : meter_(meter), good_(good) {}
    whitebalance::Xyz read() override {
        if (good_ == 0) throw MeterError("meter sim: no answer within 2 s");
        --good_;
        return meter_.read();
    }

private:
    Meter& meter_;
    unsigned good_;
};

TEST(CalibratorTest, AFailingMeterEndsTheRunWithItsReason) {
    const Recipe r = recipe();
    for (unsigned good : {0u, 1u, 5u}) {
        ModelSet set(2, 0);
        FailingMeter meter(set, good);
        const CalibrationResult result = Calibrator(r, set, meter, set).run();
        EXPECT_FALSE(result.passed) << good;
        EXPECT_EQ(result.failure, "meter sim: no answer within 2 s");
        EXPECT_TRUE(result.copies.empty());
    }
}

TEST(RegisterCalibratorTest, StaysWithinTheCapAndPassesOnlyByTheTrueLight) {
    const Recipe r = recipe();
    for (const PanelCase panel : {PanelCase{1, 0}, PanelCase{2, 0}, PanelCase{3, 0}, PanelCase{1, 0.0005},
                                  PanelCase{2, 0.0005}, PanelCase{3, 0.0005}}) {
        ModelSet set(panel.seed, panel.noise, panel.seed + 100);
        const CalibrationResult result = RegisterCalibrator(r, set, set, set, {}, knowing(panel.noise)).run();
        ASSERT_EQ(result.temperatures.size(), 2u);
        for (const TemperatureResult& t : result.temperatures) {
            EXPECT_LE(t.reads, r.maxReads);
            EXPECT_EQ(t.words, set.words(r.referenceSource, t.choice));
            if (t.passed) {
                expectReadAtTheFinalWords(t);
                expectTrulyWithin(set, r, t);
            } else {
                EXPECT_FALSE(t.reason.empty());
            }
        }
    }
}

}  // namespace
