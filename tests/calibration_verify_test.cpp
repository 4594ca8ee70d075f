// The verification of the words a set holds (VerifyCalibrator): the same verdict as the
// calibration's, no word ever set, a pass on words the loop left, a fail proven at once
// on words far off, a meter too noisy to decide spending its readings, and copy sources
// checked as they stand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "Calibrator.h"
#include "ModelSet.h"
#include "TwoWhitesRecipe.h"
#include "VerifyCalibrator.h"

namespace {

using testing::HasSubstr;

constexpr std::uint64_t panel = 3;
constexpr double analyser = 0.00025;

// The tolerances of factory practice, copied nowhere: the copies are their own case.
Recipe lineRecipe() {
    Recipe r = tavotest::twoWhitesRecipe();
    for (Recipe::ColourTemperature& t : r.colourTemperatures) {
        t.gainTolerance = 0.0015;
        t.offsetTolerance = 0.003;
    }
    r.copyToSources.clear();
    return r;
}

Calibrator::Options knowing(double noise) {
    Calibrator::Options options;
    options.meterNoise.figures = MeterRepeatability::ofSigma(noise);
    return options;
}

// Puts the words a noiseless calibration of the panel found into set, on the reference
// source.
void holdCalibratedWords(ModelSet& set, const Recipe& r) {
    ModelSet quiet(panel, 0);
    const CalibrationResult calibrated = Calibrator(r, quiet, quiet, quiet, {}, knowing(analyser)).run();
    ASSERT_TRUE(calibrated.passed) << calibrated.failure;
    for (const TemperatureResult& t : calibrated.temperatures) {
        for (unsigned w = 0; w < t.words.size(); ++w) set.setWord(r.referenceSource, t.choice, w, t.words[w]);
    }
}

struct VerifyCase {
    const char* situation;
    bool calibrated;  // the reference source holds the calibrated words, else the nominal
    double noise;     // the meter's, as the verdict is told it
    bool passes;
    unsigned reads;      // a colour temperature's readings: exact when proven at once
    const char* reason;  // what a fail's reason names
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.situation; }

class VerifyTest : public testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyTest, JudgesTheHeldWordsAndSetsNone) {
    const VerifyCase& c = GetParam();
    const Recipe r = lineRecipe();
    ModelSet set(panel, c.noise, 7);
    if (c.calibrated) holdCalibratedWords(set, r);
    const unsigned setsBefore = set.wordSets();
    const whitebalance::Words held0 = set.words(r.referenceSource, 0);
    const whitebalance::Words held1 = set.words(r.referenceSource, 1);

    const CalibrationResult result = VerifyCalibrator(r, set, set, set, {}, knowing(c.noise)).run();

    EXPECT_EQ(set.wordSets(), setsBefore);
    EXPECT_EQ(set.words(r.referenceSource, 0), held0);
    EXPECT_EQ(set.words(r.referenceSource, 1), held1);
    EXPECT_EQ(result.mode, CalibrationMode::Verify);
    EXPECT_TRUE(result.failure.empty()) << result.failure;
    EXPECT_EQ(result.passed, c.passes);
    ASSERT_EQ(result.temperatures.size(), 2u);
    for (const TemperatureResult& t : result.temperatures) {
        EXPECT_EQ(t.passed, c.passes) << t.reason;
        EXPECT_EQ(t.words, t.choice == 0 ? held0 : held1);
        EXPECT_EQ(t.path.size(), t.reads);
        for (const CalibrationReading& reading : t.path) EXPECT_EQ(reading.words, t.words);
        if (c.reads != 0) {
            EXPECT_EQ(t.reads, c.reads) << "colour temperature " << t.choice;
        }
        EXPECT_LE(t.reads, r.maxReads);
        if (!c.passes) {
            EXPECT_THAT(t.reason, HasSubstr(c.reason));
        }
    }
    EXPECT_EQ(set.readings(), result.temperatures[0].reads + result.temperatures[1].reads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyTest,
    testing::Values(
        // Words inside with margin: proven within the cap, on the verdict's own terms.
        VerifyCase{"calibrated words on an analyser", true, analyser, true, 0, ""},
        // The nominal words miss by many tolerances: one reading of each level proves it.
        VerifyCase{"nominal words", false, analyser, false, 2, "not within tolerance"},
        // A meter forty times noisier can neither prove the words in nor out: the cap is spent.
        VerifyCase{"a meter too noisy to decide", true, 0.01, false, 12, "after 12 readings"}),
    [](const auto& info) {
        std::string name;
        for (const char ch : std::string(info.param.situation))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// The copy sources are read as they stand: a source never copied to is not verified,
// and nothing is copied to it.
TEST(VerifyCopiesTest, ChecksEachCopySourceWithoutCopying) {
    Recipe r = lineRecipe();
    ModelSet set(panel, analyser, 7);
    holdCalibratedWords(set, r);
    // Source 0 holds the calibrated words too; source 1 the nominal ones.
    for (unsigned choice : {0u, 1u}) {
        const whitebalance::Words words = set.words(r.referenceSource, choice);
        for (unsigned w = 0; w < words.size(); ++w) set.setWord(0, choice, w, words[w]);
    }
    r.copyToSources = {0, 1};
    const unsigned setsBefore = set.wordSets();

    const CalibrationResult result = VerifyCalibrator(r, set, set, set, {}, knowing(analyser)).run();

    EXPECT_EQ(set.wordSets(), setsBefore);
    EXPECT_FALSE(result.passed);
    ASSERT_EQ(result.copies.size(), 4u);
    for (const SourceCheck& check : result.copies) {
        EXPECT_EQ(check.passed, check.source == 0) << "source " << check.source << ": " << check.reason;
        EXPECT_EQ(check.reading.words, set.words(check.source, check.choice));
        EXPECT_TRUE(check.reading.copyCheck);
        if (check.source == 1) {
            EXPECT_EQ(check.reason, "the words on this source miss the target");
        }
    }
    for (unsigned choice : {0u, 1u})
        for (std::uint16_t word : set.words(1, choice)) EXPECT_EQ(word, whitebalance::nominalWord);
}

}  // namespace
