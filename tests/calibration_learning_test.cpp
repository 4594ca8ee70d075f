// Learning across sets: the learn file keeps every station's sets under its lock, is
// cleared and refuses a file that is not its own; the first guess of a like population
// saves readings, and a panel unlike the population still passes on its true light.
#include <gtest/gtest.h>

#include <algorithm>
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
    PanelLearning::Set set{{{2.2, 2.2, 2.2}, {0.2, 0.2, 0.3}}, {{0, {}}}};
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
            set.temperatures.push_back({choice, {640, 1024, 1600, 1400, 1024, 600}});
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

}  // namespace
