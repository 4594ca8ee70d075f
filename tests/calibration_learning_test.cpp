// Learning across sets: the learn file keeps every station's sets under its lock, is
// cleared and refuses a file that is not its own; the first guess of a like population
// saves readings, and a panel unlike the population still passes on its true light; the
// miss the sets' fits had at one colour temperature foretells the next one's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Calibrator.h"
#include "Colour.h"
#include "LearnFile.h"
#include "ModelSet.h"
#include "PanelLearning.h"
#include "TempFolder.h"
#include "TwoWhitesRecipe.h"

namespace {

using tavotest::TempFolder;

PanelLearning::Set setWithRedGain(std::uint16_t redGain) {
    PanelLearning::Set set{{{2.2, 2.2, 2.2}, {0.2, 0.2, 0.3}}, {{0, {}, std::nullopt}}};
    set.temperatures[0].words = {redGain, 1024, 1024, 1024, 1024, 1024};
    return set;
}

TEST(LearnFileTest, StationsTeachingAtOnceLoseNoSet) {
    TempFolder folder;
    const std::string path = folder / "learn.json";
    constexpr int stations = 4;
    constexpr int sets = 15;
    std::vector<std::thread> threads;
    for (int station = 0; station < stations; ++station) {
        threads.emplace_back([&, station] {
            const LearnFile file(path);
            for (int i = 0; i < sets; ++i)
                file.teach(station % 2 ? "sha256:b" : "sha256:a",
                           {setWithRedGain(static_cast<std::uint16_t>(800 + 8 * (station * sets + i)))});
        });
    }
    for (std::thread& thread : threads) thread.join();
    const auto recipes = LearnFile(path).readAll();
    ASSERT_EQ(recipes.size(), 2u);
    std::vector<int> seen;
    for (const auto& [digest, learning] : recipes) {
        EXPECT_EQ(learning.sets().size(), 2u * sets) << digest;
        for (const PanelLearning::Set& set : learning.sets())
            seen.push_back((set.temperatures[0].words[0] - 800) / 8);
    }
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < stations * sets; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(LearnFileTest, KeepsTheMostRecentSetsAndResets) {
    TempFolder folder;
    const LearnFile file(folder / "learn.json", 3);
    for (std::uint16_t word : {800, 808, 816, 824, 832}) file.teach("sha256:a", {setWithRedGain(word)});
    file.teach("sha256:b", {setWithRedGain(1000)});
    const PanelLearning learning = file.read("sha256:a");
    ASSERT_EQ(learning.sets().size(), 3u);
    EXPECT_EQ(learning.sets().front().temperatures[0].words[0], 816);
    EXPECT_EQ(learning.sets().back().temperatures[0].words[0], 832);
    EXPECT_EQ(learning.firstGuess(0)->words[0], 824);
    EXPECT_FALSE(learning.firstGuess(1));
    file.reset();
    EXPECT_TRUE(file.readAll().empty());
    EXPECT_TRUE(file.read("sha256:b").sets().empty());
}

TEST(LearnFileTest, KeepsEachColourTemperaturesMissWhereTheSetHadOne) {
    TempFolder folder;
    const LearnFile file(folder / "learn.json");
    PanelLearning::Set set = setWithRedGain(800);
    set.temperatures[0].miss = PanelLearning::Miss{0.001, -0.0005, 0.00025, -0.002};
    set.temperatures.push_back({1, {900, 1024, 800, 1000, 1024, 1040}, std::nullopt});
    file.teach("sha256:a", {set});
    const PanelLearning::Set read = file.read("sha256:a").sets().at(0);
    ASSERT_EQ(read.temperatures.size(), 2u);
    EXPECT_EQ(read.temperatures[0].miss, set.temperatures[0].miss);
    EXPECT_FALSE(read.temperatures[1].miss);
    EXPECT_EQ(read.temperatures[1].words, set.temperatures[1].words);
}

TEST(LearnFileTest, AMissingFileHoldsNothing) {
    TempFolder folder;
    EXPECT_TRUE(LearnFile(folder / "none.json").readAll().empty());
}

TEST(LearnFileTest, RefusesAFileThatIsNotALearnFile) {
    const std::vector<std::string> broken = {
        "{\"recipes\":",
        "[1, 2]",
        "{\"format\": \"something else\", \"version\": 1, \"recipes\": {}}",
        "{\"format\": \"tavo-station learning\", \"version\": 2, \"recipes\": {}}",
        "{\"format\": \"tavo-station learning\", \"version\": 1, \"recipes\": {\"sha256:a\": [{\"gamma\": "
        "2}]}}",
        "{\"format\": \"tavo-station learning\", \"version\": 1, \"recipes\": {\"sha256:a\": [{\"gamma\": "
        "[2, 2, "
        "2], \"black\": [0, 0, 0], \"temperatures\": [{\"choice\": 0, \"words\": [1, 2, 3, 4, 5, 6]}]}]}}",
    };
    for (const std::string& text : broken) {
        TempFolder folder;
        const std::string path = folder / "learn.json";
        std::ofstream(path) << text;
        const LearnFile file(path);
        for (const auto& use : std::vector<std::function<void()>>{
                 [&] { file.readAll(); }, [&] { file.teach("sha256:a", {setWithRedGain(800)}); },
                 [&] { file.reset(); }}) {
            try {
                use();
                ADD_FAILURE() << "taken: " << text;
            } catch (const LearnFileError& error) {
                EXPECT_EQ(error.kind(), LearnFileError::Kind::Foreign) << error.what();
                EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            }
        }
        // A file that is not its own is never overwritten.
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

// Sets whose miss at the second colour temperature follows from the first's miss and
// words by a law of the population, up to a small scatter of each panel's own.
struct MissLaw {
    PanelLearning::Miss at(const PanelLearning::Temperature& before) const {
        PanelLearning::Miss miss{};
        for (std::size_t r = 0; r < 4; ++r) {
            miss[r] = 0.0004 * (r % 2 ? 1 : -1) + 0.6 * (*before.miss)[r] -
                      0.3 * (*before.miss)[(r + 2) % 4] +
                      0.00001 * (before.words[0] - 1024.0) * (r < 2 ? 1 : 0.5) -
                      0.000004 * (before.words[5] - 1024.0);
        }
        return miss;
    }
};

PanelLearning::Temperature firstOf(unsigned i) {
    // Spread over the population as a panel's would be: a few 0.001 of miss, tens of
    // units of words; the green words are the set's own and never move.
    const auto wave = [i](unsigned k) { return std::sin(1.7 * i + 2.3 * k + 0.1 * i * k); };
    PanelLearning::Temperature t{0, {}, PanelLearning::Miss{}};
    for (unsigned r = 0; r < 4; ++r) (*t.miss)[r] = 0.002 * wave(r);
    for (unsigned w = 0; w < 6; ++w)
        t.words[w] = static_cast<std::uint16_t>(w % 3 == 1 ? 1024 : 1024 + std::lround(40 * wave(4 + w)));
    return t;
}

PanelLearning lawfulSets(std::size_t count, const MissLaw& law) {
    PanelLearning learning;
    for (unsigned i = 0; i < count; ++i) {
        PanelLearning::Temperature first = firstOf(i);
        PanelLearning::Miss miss = law.at(first);
        for (std::size_t r = 0; r < 4; ++r) miss[r] += 0.00002 * std::cos(3.1 * i + r);
        learning.teach({{{2.2, 2.2, 2.2}, {0.2, 0.2, 0.3}}, {first, {1, first.words, miss}}});
    }
    return learning;
}

TEST(PanelLearningTest, TheMissAtTheNextColourTemperatureFollowsTheSetsLaw) {
    const MissLaw law;
    const PanelLearning learning = lawfulSets(60, law);
    for (unsigned panel : {100u, 101u, 102u}) {
        const PanelLearning::Temperature before = firstOf(panel);
        const auto expected = learning.expectedMiss(1, before);
        ASSERT_TRUE(expected);
        const PanelLearning::Miss truth = law.at(before);
        for (std::size_t r = 0; r < 4; ++r) EXPECT_NEAR((*expected)[r], truth[r], 0.00005) << "row " << r;
    }
    // Nothing is taught of a colour temperature no set calibrated, nor from a start
    // without a miss of its own.
    EXPECT_FALSE(learning.expectedMiss(2, firstOf(100)));
    PanelLearning::Temperature unknown = firstOf(100);
    unknown.miss.reset();
    EXPECT_FALSE(learning.expectedMiss(1, unknown));
}

TEST(PanelLearningTest, TooFewSetsWithAMissTeachNone) {
    PanelLearning learning = lawfulSets(PanelLearning::fewestForMiss - 1, MissLaw{});
    // Sets that did not say their miss do not count.
    for (int i = 0; i < 10; ++i) learning.teach(setWithRedGain(800));
    EXPECT_FALSE(learning.expectedMiss(1, firstOf(100)));
    learning.teach(lawfulSets(1, MissLaw{}).sets().front());
    EXPECT_TRUE(learning.expectedMiss(1, firstOf(100)));
}

// The line case: the tolerances of factory practice, an analyser-class meter.
constexpr double analyserSigma = 0.00025;
Recipe lineRecipe() {
    Recipe r = tavotest::twoWhitesRecipe();
    for (Recipe::ColourTemperature& t : r.colourTemperatures) {
        t.gainTolerance = 0.0015;
        t.offsetTolerance = 0.003;
    }
    return r;
}

struct Calibrated {
    CalibrationResult result;
    std::optional<PanelLearning::Set> taught;
    unsigned reads = 0;
};

Calibrated calibrate(ModelSet& set, const Recipe& r, const std::optional<PanelLearning>& learnt) {
    Calibrator::Options options;
    options.meterNoise.figures = MeterRepeatability::ofSigma(analyserSigma);
    options.learnt = learnt;
    Calibrator calibrator(r, set, set, set, {}, options);
    Calibrated done{calibrator.run(), calibrator.taught(), 0};
    for (const TemperatureResult& t : done.result.temperatures) done.reads += t.reads;
    return done;
}

void expectTrulyWithin(ModelSet& set, const Recipe& r, const CalibrationResult& result) {
    for (const TemperatureResult& t : result.temperatures) {
        set.selectSource(r.referenceSource);
        set.selectColourTemperature(t.choice);
        EXPECT_LE(colour::deltaUv(colour::chromaticity(set.truthAt(r.gainLevel)), t.target), t.gainTolerance);
        EXPECT_LE(colour::deltaUv(colour::chromaticity(set.truthAt(r.offsetLevel)), t.target),
                  t.offsetTolerance);
    }
}

TEST(PanelLearningTest, OnlyAPassTeachesAndTheGuessSavesReadingsOnALikePopulation) {
    const Recipe r = lineRecipe();
    PanelLearning learnt;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        ModelSet set(seed, analyserSigma, seed + 500);
        const Calibrated done = calibrate(set, r, learnt);
        EXPECT_EQ(done.taught.has_value(), done.result.passed) << "panel " << seed;
        if (done.taught) {
            EXPECT_EQ(done.taught->temperatures.size(), 2u);
            learnt.teach(*done.taught);
        }
    }
    ASSERT_GE(learnt.sets().size(), 8u);
    unsigned without = 0;
    unsigned with = 0;
    for (std::uint64_t seed = 11; seed <= 30; ++seed) {
        ModelSet plain(seed, analyserSigma, seed + 500);
        without += calibrate(plain, r, std::nullopt).reads;
        ModelSet guided(seed, analyserSigma, seed + 500);
        const Calibrated done = calibrate(guided, r, learnt);
        with += done.reads;
        EXPECT_TRUE(done.result.passed) << "panel " << seed;
        expectTrulyWithin(guided, r, done.result);
    }
    EXPECT_LT(with, without);
}

TEST(PanelLearningTest, APanelUnlikeTheLearntPopulationStillPasses) {
    const Recipe r = lineRecipe();
    // A population of panels far from this one: other gammas, a brighter black, and
    // words far from the ones this panel needs.
    PanelLearning learnt;
    for (int i = 0; i < 5; ++i) {
        PanelLearning::Set set{{{1.8, 2.6, 2.0}, {3, 3, 6}}, {}};
        for (unsigned choice : {0u, 1u})
            set.temperatures.push_back({choice, {640, 1024, 1600, 1400, 1024, 600}, std::nullopt});
        learnt.teach(set);
    }
    for (std::uint64_t seed : {3u, 41u}) {
        ModelSet set(seed, 0.0, seed);
        const Calibrated done = calibrate(set, r, learnt);
        EXPECT_TRUE(done.result.passed) << "panel " << seed << ": " << done.result.temperatures[0].reason;
        expectTrulyWithin(set, r, done.result);
        // The guess was taken: the first reading is of the grey at the guessed red gain.
        ASSERT_FALSE(done.result.temperatures[0].path.empty());
        EXPECT_EQ(done.result.temperatures[0].path[0].level, CalibrationReading::Level::Offset);
        EXPECT_EQ(done.result.temperatures[0].path[0].words[0], 640);
    }
}

TEST(PanelLearningTest, APanelWhoseFitMissesUnlikeTheLearntOnesStillPasses) {
    const Recipe r = lineRecipe();
    // Sets whose fits missed the second colour temperature by far more than any panel's
    // does: the start they foretell is wrong, and the readings must show it.
    PanelLearning learnt;
    for (unsigned i = 0; i < 2 * PanelLearning::fewestForMiss; ++i) {
        PanelLearning::Temperature first = firstOf(i);
        learnt.teach({{{2.2, 2.2, 2.2}, {0.2, 0.2, 0.3}},
                      {first, {1, first.words, PanelLearning::Miss{0.02, -0.015, 0.02, 0.015}}}});
    }
    unsigned misled = 0;
    unsigned plainReads = 0;
    for (std::uint64_t seed : {3u, 41u}) {
        ModelSet set(seed, analyserSigma, seed + 500);
        const Calibrated done = calibrate(set, r, learnt);
        EXPECT_TRUE(done.result.passed) << "panel " << seed << ": " << done.result.temperatures[1].reason;
        expectTrulyWithin(set, r, done.result);
        // The foretold start was taken: its first reading lies as far off as the miss.
        const TemperatureResult& second = done.result.temperatures[1];
        ASSERT_FALSE(second.path.empty());
        EXPECT_GT(second.path[0].duv, 10 * second.gainTolerance) << "panel " << seed;
        misled += second.reads;
        ModelSet plain(seed, analyserSigma, seed + 500);
        plainReads += calibrate(plain, r, std::nullopt).result.temperatures[1].reads;
    }
    // And it cost readings; on a panel whose own start needs two moves too, not always.
    EXPECT_GT(misled, plainReads);
}

// The same learning with and without the misses the sets taught.
PanelLearning withoutMisses(const PanelLearning& learning) {
    PanelLearning stripped;
    for (PanelLearning::Set set : learning.sets()) {
        for (PanelLearning::Temperature& t : set.temperatures) t.miss.reset();
        stripped.teach(set);
    }
    return stripped;
}

TEST(PanelLearningTest, TheForetoldMissSavesTheNextColourTemperaturesReadings) {
    const Recipe r = lineRecipe();
    PanelLearning learnt;
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
        ModelSet set(seed, analyserSigma, seed + 500);
        const Calibrated done = calibrate(set, r, learnt);
        if (!done.taught) continue;
        for (const PanelLearning::Temperature& t : done.taught->temperatures) EXPECT_TRUE(t.miss);
        learnt.teach(*done.taught);
    }
    const PanelLearning stripped = withoutMisses(learnt);
    unsigned without = 0;
    unsigned with = 0;
    for (std::uint64_t seed = 101; seed <= 130; ++seed) {
        ModelSet plain(seed, analyserSigma, seed + 500);
        without += calibrate(plain, r, stripped).result.temperatures[1].reads;
        ModelSet foretold(seed, analyserSigma, seed + 500);
        const Calibrated done = calibrate(foretold, r, learnt);
        EXPECT_TRUE(done.result.passed) << "panel " << seed;
        expectTrulyWithin(foretold, r, done.result);
        with += done.result.temperatures[1].reads;
    }
    EXPECT_LT(with, without);
}

}  // namespace
