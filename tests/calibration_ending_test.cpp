// How a calibration run ends when it cannot finish, and what it says when the readings
// run out: a meter that fails puts the colour temperature's starting words back, a set
// that dies gets nothing more, and either way the colour temperature in progress is
// reported incomplete with the words now in the set; a level the verdict could not
// prove says by what figures; the copy checks are counted apart from the loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "Calibrator.h"
#include "Colour.h"
#include "FailureKind.h"
#include "ModelSet.h"
#include "RegisterCalibrator.h"
#include "TwoWhitesRecipe.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using whitebalance::Words;

constexpr unsigned reference = 3;
const std::string meterFault = "meter sim: no answer within 2 s";
const std::string silence = "wb-set: no reply within 1000 ms";

Calibrator::Options knowing(double noise) {
    Calibrator::Options options;
    options.meterNoise.figures = MeterRepeatability::ofSigma(noise);
    return options;
}

// A meter that gives out after some good readings, telling whoever asks when it does.
class FailingMeter : public Meter {
public:
    FailingMeter(Meter& meter, unsigned good, std::function<void()> atFailure = {})
        : meter_(meter), good_(good), atFailure_(std::move(atFailure)) {}
    whitebalance::Xyz read() override {
        if (good_ == 0) {
            if (atFailure_) atFailure_();
            throw MeterError(meterFault);
        }
        --good_;
        return meter_.read();
    }

private:
    Meter& meter_;
    unsigned good_;
    std::function<void()> atFailure_;
};

// The model set behind a line that falls silent at one of its direct sets: either
// before that word arrived, or after the set took it and the acknowledgement was lost.
// Every call after that fails too, and is counted.
class DyingLink : public WhiteBalanceLink {
public:
    DyingLink(ModelSet& set, unsigned goodWrites, bool lastOneTakes = false)
        : set_(set), goodWrites_(goodWrites), lastOneTakes_(lastOneTakes) {}

    void die() { dead_ = true; }
    unsigned callsWhenDead() const { return callsWhenDead_; }

    void selectSource(unsigned choice) override {
        answer();
        set_.selectSource(choice);
    }
    void selectColourTemperature(unsigned choice) override {
        answer();
        set_.selectColourTemperature(choice);
    }
    Words readWords() override {
        answer();
        return set_.readWords();
    }
    void setWord(unsigned source, unsigned temperature, unsigned word, std::uint16_t value) override {
        answer();
        if (goodWrites_ == 0) {
            if (lastOneTakes_) set_.setWord(source, temperature, word, value);
            dead_ = true;
            throw LinkError(silence);
        }
        --goodWrites_;
        set_.setWord(source, temperature, word, value);
    }

private:
    void answer() {
        if (!dead_) return;
        ++callsWhenDead_;
        throw LinkError(silence);
    }

    ModelSet& set_;
    unsigned goodWrites_;
    bool lastOneTakes_;
    bool dead_ = false;
    unsigned callsWhenDead_ = 0;
};

// A panel and meter scatter on which the loop works for its words: the first colour
// temperature spends all 12 readings, the second 11, each moving the words from the third.
constexpr std::uint64_t busySeed = 3;
constexpr double busyNoise = 0.0005;

ModelSet busySet() { return ModelSet(busySeed, busyNoise, busySeed + 100); }

// The readings the run spends on its first colour temperature, so that a fault can be
// placed inside the second.
unsigned firstTemperatureReads() {
    ModelSet probe = busySet();
    const CalibrationResult result =
        Calibrator(tavotest::twoWhitesRecipe(), probe, probe, probe, {}, knowing(busyNoise)).run();
    return result.temperatures.at(0).reads;
}

struct MeterFault {
    const char* name;
    unsigned temperature;  // the index of the colour temperature it fails in
    unsigned into;         // its good readings within that colour temperature
};

void PrintTo(const MeterFault& fault, std::ostream* os) { *os << fault.name; }

class MeterFailsMidTemperature : public testing::TestWithParam<MeterFault> {};

// The loop has moved the words when the meter fails: the station writes back the
// words it read when it started that colour temperature, and the report says they
// are what the set holds; earlier colour temperatures keep their calibrated words.
TEST_P(MeterFailsMidTemperature, PutsBackTheStartingWordsAndReportsThemIncomplete) {
    const MeterFault& fault = GetParam();
    const Recipe r = tavotest::twoWhitesRecipe();
    ModelSet set = busySet();
    // The second colour temperature starts off the nominal words, as a set's stored ones do.
    set.setWord(reference, 1, whitebalance::RedGain, 1040);
    set.setWord(reference, 1, whitebalance::BlueOffset, 1008);
    const unsigned choice = r.colourTemperatures[fault.temperature].choice;
    const Words start = set.words(reference, choice);
    const unsigned before = fault.temperature == 0 ? 0 : firstTemperatureReads();
    FailingMeter meter(set, before + fault.into);

    const CalibrationResult result = Calibrator(r, set, meter, set, {}, knowing(busyNoise)).run();

    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.failure, meterFault);
    EXPECT_EQ(failureKindOf(result), FailureKind::meter);
    EXPECT_TRUE(result.copies.empty());
    ASSERT_EQ(result.temperatures.size(), fault.temperature + 1);
    // Finished colour temperatures keep their verdict and the loop's last words.
    for (unsigned i = 0; i < fault.temperature; ++i) {
        const TemperatureResult& done = result.temperatures[i];
        EXPECT_FALSE(done.incomplete) << done.reason;
        EXPECT_EQ(done.wordsInSet, done.words);
        EXPECT_EQ(set.words(reference, done.choice), done.words);
    }
    const TemperatureResult& t = result.temperatures.back();
    EXPECT_EQ(t.choice, choice);
    EXPECT_FALSE(t.passed);
    EXPECT_TRUE(t.incomplete);
    EXPECT_EQ(verdictOf(t), "incomplete");
    EXPECT_EQ(t.reads, fault.into);
    EXPECT_EQ(t.path.size(), fault.into);
    ASSERT_NE(t.words, start) << "the loop had not moved the words yet: no fault to undo";
    EXPECT_EQ(t.wordsInSet, start);
    EXPECT_EQ(set.words(reference, choice), start);
    EXPECT_THAT(t.reason, HasSubstr(meterFault));
    EXPECT_THAT(t.reason, HasSubstr("its starting words were put back"));
}

INSTANTIATE_TEST_SUITE_P(Faults, MeterFailsMidTemperature,
                         testing::Values(MeterFault{"InTheFirst", 0, 4}, MeterFault{"InTheSecond", 1, 4},
                                         MeterFault{"LaterInTheSecond", 1, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// A meter that fails before the loop changed anything leaves nothing to put back.
TEST(CalibrationEnding, AMeterThatFailsAtTheFirstReadingWritesNothing) {
    const Recipe r = tavotest::twoWhitesRecipe();
    ModelSet set(2, 0);
    FailingMeter meter(set, 1);
    const CalibrationResult result = Calibrator(r, set, meter, set, {}, knowing(0)).run();
    ASSERT_EQ(result.temperatures.size(), 1u);
    const TemperatureResult& t = result.temperatures[0];
    EXPECT_TRUE(t.incomplete);
    EXPECT_EQ(t.reads, 1u);
    EXPECT_EQ(t.wordsInSet, set.words(reference, 0));
    EXPECT_THAT(t.reason, HasSubstr("no word had changed"));
    EXPECT_EQ(set.wordSets(), 0u);
}

// A set that falls silent in the middle of a step: the station sends nothing more, and
// the report gives the words the set acknowledged as what it holds, naming the one
// sent without an acknowledgement.
TEST(CalibrationEnding, ASetThatDiesMidTemperatureGetsNothingMoreAndTheReportGivesItsWords) {
    for (const bool lastOneTakes : {false, true}) {
        SCOPED_TRACE(lastOneTakes ? "the set took the last word" : "the last word never arrived");
        Recipe r = tavotest::twoWhitesRecipe();
        ModelSet set(2, 0);
        const Words start = set.words(reference, 0);
        // The first step moves four words or more: the third write leaves it half done.
        DyingLink link(set, 2, lastOneTakes);

        const CalibrationResult result = Calibrator(r, link, set, set, {}, knowing(0)).run();

        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.failure, silence);
        EXPECT_TRUE(result.copies.empty());
        EXPECT_EQ(link.callsWhenDead(), 0u);
        ASSERT_EQ(result.temperatures.size(), 1u);
        const TemperatureResult& t = result.temperatures[0];
        EXPECT_TRUE(t.incomplete);
        EXPECT_EQ(verdictOf(t), "incomplete");
        EXPECT_THAT(t.reason, HasSubstr(silence));
        EXPECT_THAT(t.reason, HasSubstr("nothing more was written"));
        EXPECT_EQ(t.wordsInSet, t.words);
        unsigned changed = 0;
        for (unsigned w = 0; w < 6; ++w) changed += t.wordsInSet[w] != start[w];
        EXPECT_EQ(changed, 2u);
        const Words& held = set.words(reference, 0);
        unsigned differing = 0;
        for (unsigned w = 0; w < 6; ++w) {
            if (held[w] == t.wordsInSet[w]) continue;
            ++differing;
            EXPECT_THAT(t.reason, HasSubstr(std::string(whitebalance::wordNames[w]) + " was sent " +
                                            std::to_string(held[w]) + " without an acknowledgement"));
        }
        EXPECT_EQ(differing, lastOneTakes ? 1u : 0u);
        EXPECT_THAT(t.reason, HasSubstr("without an acknowledgement, so the set holds that or"));
    }
}

// The meter fails and the set no longer answers either: one attempt to put the words
// back, then the report gives the words as the loop left them.
TEST(CalibrationEnding, PuttingTheWordsBackStopsAtTheFirstWriteTheSetDoesNotAnswer) {
    const Recipe r = tavotest::twoWhitesRecipe();
    ModelSet set = busySet();
    const Words start = set.words(reference, 0);
    DyingLink link(set, 1000);
    FailingMeter meter(set, 4, [&] { link.die(); });

    const CalibrationResult result = Calibrator(r, link, meter, set, {}, knowing(busyNoise)).run();

    EXPECT_EQ(result.failure, meterFault);
    ASSERT_EQ(result.temperatures.size(), 1u);
    const TemperatureResult& t = result.temperatures[0];
    EXPECT_TRUE(t.incomplete);
    EXPECT_EQ(link.callsWhenDead(), 1u);
    ASSERT_NE(t.words, start);
    EXPECT_EQ(t.wordsInSet, t.words);
    EXPECT_EQ(set.words(reference, 0), t.words);
    EXPECT_THAT(t.reason, HasSubstr("putting its starting words back failed: " + silence));
}

// A run stopped during a copy lists that copy as incomplete, with how far it got.
TEST(CalibrationEnding, ACopyInProgressIsListedIncompleteWithHowFarItGot) {
    const Recipe r = tavotest::twoWhitesRecipe();
    ModelSet set(8, 0);
    const unsigned loopReads = [] {
        ModelSet probe(8, 0);
        const CalibrationResult done =
            Calibrator(tavotest::twoWhitesRecipe(), probe, probe, probe, {}, knowing(0)).run();
        return done.temperatures[0].reads + done.temperatures[1].reads;
    }();
    FailingMeter meter(set, loopReads + 1);  // the first copy check passes, the second fails

    const CalibrationResult result = Calibrator(r, set, meter, set, {}, knowing(0)).run();

    EXPECT_EQ(result.failure, meterFault);
    ASSERT_EQ(result.temperatures.size(), 2u);
    for (const TemperatureResult& t : result.temperatures) EXPECT_TRUE(t.passed) << t.reason;
    ASSERT_EQ(result.copies.size(), 2u);
    EXPECT_EQ(verdictOf(result.copies[0]), "pass");
    EXPECT_EQ(verdictOf(result.copies[1]), "incomplete");
    EXPECT_THAT(result.copies[1].reason, HasSubstr("with the words copied: " + meterFault));
    EXPECT_EQ(result.temperatures[0].copyChecks, 1u);
    EXPECT_EQ(result.temperatures[1].copyChecks, 0u);
}

// The figures a "not proven" reason gives, in order: the estimate, its σ, the
// tolerance, and what would have passed (none when no estimate would have).
struct Unproven {
    double estimate;
    double sigma;
    double tolerance;
    std::optional<double> passing;
};

std::optional<Unproven> unprovenFigures(const std::string& reason, const std::string& level) {
    const std::regex shape(level +
                           R"( not proven within tolerance: its estimate Δu′v′ ([0-9.]+) ± ([0-9.]+) \(σ\), )"
                           R"(tolerance ([0-9.]+): at that uncertainty (the false-pass chance [0-9.e-]+ )"
                           R"(passes ([0-9.]+) or less|no estimate passes))");
    std::smatch m;
    if (!std::regex_search(reason, m, shape)) return std::nullopt;
    Unproven figures{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::nullopt};
    if (m[5].matched) figures.passing = std::stod(m[5]);
    return figures;
}

// A level's estimate within tolerance that the verdict could not prove: the reason
// says "not proven", with the estimate, its uncertainty, the tolerance and what would
// have passed, and never "not within tolerance" for that level.
Unproven expectUnproven(const TemperatureResult& t) {
    EXPECT_FALSE(t.passed);
    EXPECT_FALSE(t.incomplete);
    EXPECT_THAT(t.reason, HasSubstr("after " + std::to_string(t.reads) + " readings, gain not proven"));
    EXPECT_THAT(t.reason, Not(HasSubstr("gain not within tolerance")));
    const auto gain = unprovenFigures(t.reason, "gain");
    if (!gain) {
        ADD_FAILURE() << t.reason;
        return {};
    }
    EXPECT_LE(gain->estimate, t.gainTolerance);
    EXPECT_EQ(gain->tolerance, t.gainTolerance);
    EXPECT_GT(gain->sigma, 0);
    return *gain;
}

// A meter that shows the target's white at every level and whatever the words, moved
// in u′ by a fixed amount, its luminance following the level.
class ShiftedMeter : public Meter, public PatternGenerator {
public:
    ShiftedMeter(const whitebalance::Chromaticity& target, double shift) {
        const colour::Uv uv = colour::uvPrime(target);
        const double u = uv.u + shift;
        const double denominator = 6 * u - 16 * uv.v + 12;
        xy_ = {9 * u / denominator, 4 * uv.v / denominator};
    }
    void show(double level) override { level_ = level; }
    whitebalance::Xyz read() override {
        return {xy_.x / xy_.y * level_, level_, (1 - xy_.x - xy_.y) / xy_.y * level_};
    }

private:
    whitebalance::Chromaticity xy_;
    double level_ = 0;
};

// The trial's case: the white sits 0.0008 from the target (tolerance 0.0010), judged
// by the meter's usual scatter; the readings run out before the estimate is sure.
TEST(CalibrationEnding, AWhiteWithinToleranceButNotProvenSaysWhatWouldHavePassed) {
    Recipe r = tavotest::twoWhitesRecipe();
    r.colourTemperatures.resize(1);
    ModelSet set(3, 0);
    ShiftedMeter meter(r.colourTemperatures[0].target, 0.0008);
    const CalibrationResult result = RegisterCalibrator(r, set, meter, meter, {}, knowing(0.0005)).run();
    ASSERT_EQ(result.temperatures.size(), 1u);
    const TemperatureResult& t = result.temperatures[0];
    EXPECT_EQ(t.reads, r.maxReads);
    EXPECT_EQ(failureKindOf(result), FailureKind::notProven);
    const Unproven gain = expectUnproven(t);
    EXPECT_NEAR(gain.estimate, 0.0008, 0.00005);
    ASSERT_TRUE(gain.passing) << t.reason;
    // What would have passed lies inside the estimate by some σ.
    EXPECT_LT(*gain.passing, gain.estimate);
    EXPECT_GT(*gain.passing, 0);
    EXPECT_GT(gain.tolerance - *gain.passing, 2 * gain.sigma);
}

// A loop told the meter is far noisier than it is reaches words whose light is on
// target (the readings are the truth) but no estimate of that uncertainty could pass:
// the reason says so.
TEST(CalibrationEnding, AnUncertaintyTooLargeForAnyPassSaysMoreReadingsWereNeeded) {
    const Recipe r = tavotest::twoWhitesRecipe();
    ModelSet set(3, 0);
    const CalibrationResult result = Calibrator(r, set, set, set, {}, knowing(0.002)).run();
    ASSERT_FALSE(result.temperatures.empty());
    const TemperatureResult& t = result.temperatures[0];
    const Unproven gain = expectUnproven(t);
    EXPECT_FALSE(gain.passing) << t.reason;
    EXPECT_THAT(t.reason, HasSubstr("more readings at the final words were needed"));
    // The estimate is what the set truly shows at the final words, but for the fit's error
    // on carrying the first readings there: told so noisy a meter, the loop weighs them
    // nearly as much as the readings at the final words.
    set.selectSource(reference);
    set.selectColourTemperature(t.choice);
    EXPECT_NEAR(colour::deltaUv(colour::chromaticity(set.truthAt(r.gainLevel)), t.target), gain.estimate,
                0.0003);
}

// A meter whose light never follows the words, a neutral grey far from the target:
// the level's estimate is outside the tolerance, which the reason says as it is, with
// the figures.
TEST(CalibrationEnding, ALevelOutsideTheToleranceSaysNotWithinTolerance) {
    class Stuck : public Meter, public PatternGenerator {
    public:
        void show(double level) override { level_ = level; }
        whitebalance::Xyz read() override { return {1.2 * level_, 1.2 * level_, 1.2 * level_}; }

    private:
        double level_ = 0;
    } stuck;
    Recipe r = tavotest::twoWhitesRecipe();
    r.colourTemperatures.resize(1);
    unsigned spent = 0;
    for (const bool perRegister : {false, true}) {
        SCOPED_TRACE(perRegister ? "per register" : "model");
        ModelSet set(3, 0);
        const CalibrationResult result =
            perRegister ? RegisterCalibrator(r, set, stuck, stuck, {}, knowing(0.0005)).run()
                        : Calibrator(r, set, stuck, stuck, {}, knowing(0.0005)).run();
        ASSERT_EQ(result.temperatures.size(), 1u);
        const std::string& reason = result.temperatures[0].reason;
        EXPECT_EQ(failureKindOf(result), FailureKind::outOfTolerance) << reason;
        // Spent readings, or a word driven to its bound chasing the light.
        if (reason.find(" would have to go ") != std::string::npos) continue;
        ++spent;
        EXPECT_THAT(reason,
                    testing::ContainsRegex("after 12 readings, gain not within tolerance: its estimate "
                                           "Δu′v′ 0.0[0-9]+ ± 0.0[0-9]+ \\(σ\\), tolerance 0.0010"));
        EXPECT_THAT(reason, Not(HasSubstr("not proven")));
    }
    EXPECT_GT(spent, 0u) << "no method spent its readings: nothing was checked";
}

// The copy checks are readings of their own: each colour temperature counts its loop's
// readings (its path, within max_reads) apart from the checks of its copies, and each
// reading says which it is.
TEST(CalibrationEnding, TheCopyChecksAreCountedApartFromTheLoopsReadings) {
    const Recipe r = tavotest::twoWhitesRecipe();
    ModelSet set(8, 0);
    unsigned loop = 0;
    unsigned checks = 0;
    const CalibrationResult result =
        Calibrator(
            r, set, set, set,
            [&](const CalibrationReading& reading) { ++(reading.copyCheck ? checks : loop); }, knowing(0))
            .run();
    ASSERT_TRUE(result.passed) << result.failure;
    unsigned reads = 0;
    for (const TemperatureResult& t : result.temperatures) {
        EXPECT_EQ(t.path.size(), t.reads);
        EXPECT_LE(t.reads, r.maxReads);
        EXPECT_EQ(t.copyChecks, r.copyToSources.size());
        for (const CalibrationReading& reading : t.path) EXPECT_FALSE(reading.copyCheck);
        reads += t.reads;
    }
    for (const SourceCheck& copy : result.copies) EXPECT_TRUE(copy.reading.copyCheck);
    EXPECT_EQ(loop, reads);
    EXPECT_EQ(checks, result.copies.size());
    EXPECT_EQ(loop + checks, set.readings());
}

// A wire that takes every direct set one level (8) above the value sent, past the
// frame's check: the set takes it, and the loop judges light at words it only believes
// the set holds.
class RaisingLink : public WhiteBalanceLink {
public:
    explicit RaisingLink(ModelSet& set) : set_(set) {}
    void selectSource(unsigned choice) override { set_.selectSource(choice); }
    void selectColourTemperature(unsigned choice) override { set_.selectColourTemperature(choice); }
    Words readWords() override { return set_.readWords(); }
    void setWord(unsigned source, unsigned temperature, unsigned word, std::uint16_t value) override {
        set_.setWord(source, temperature, word, static_cast<std::uint16_t>(value + 8));
    }

private:
    ModelSet& set_;
};

TEST(CalibrationEnding, APassOnWordsTheSetDoesNotHoldIsFailedByTheReadBack) {
    Recipe r = tavotest::twoWhitesRecipe();
    r.copyToSources.clear();
    ModelSet set(8, 0);
    RaisingLink link(set);
    Calibrator calibrator(r, link, set, set, {}, knowing(0));
    const CalibrationResult result = calibrator.run();

    for (const TemperatureResult& t : result.temperatures) EXPECT_TRUE(t.passed) << "the light passed";
    EXPECT_FALSE(result.passed);
    EXPECT_THAT(result.failure,
                HasSubstr("the read-back before the pass failed: source 3, colour temperature "));
    EXPECT_THAT(result.failure, HasSubstr(" reads back as "));
    EXPECT_FALSE(calibrator.taught()) << "a set that failed teaches nothing";
}

}  // namespace
