// calibrate --learn and learn show|reset end to end against the simulator: a set that
// passes teaches the file under the recipe's digest, the next set starts from its
// guess, and a file that is not a learn file is a usage error that leaves it as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LearnFile.h"
#include "Recipe.h"
#include "ResultsStore.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using testing::HasSubstr;
using toolstest::SimProcess;

// One target is given as a temperature in kelvin and the other as x and y, so learning is tried
// with both forms.
constexpr const char* lineRecipe = R"({"reference_source": 3, "copy_to_sources": [0],
    "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12,
    "colour_temperatures": [
    {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}},
    {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}]})";

// Holds one recipe, one report path and one learn file for a test, and runs the station on them.
// What a test carries from one calibration to the next is the learn file or a store; the simulated
// set is new each time.
class ToolsLearnTest : public testing::Test {
protected:
    // The members are initialised before this body runs, so recipe_ already has its path although
    // it is declared further down.
    ToolsLearnTest() { std::ofstream(recipe_) << lineRecipe; }

    toolstest::RunResult calibrate(const std::string& panelSeed) {
        return calibrateWith(panelSeed, {"--learn", learn_});
    }
    // Starts a new simulator for each call, so another seed stands for another set on the same
    // line. The report goes to the same path each time, so a test must look at report() before it
    // calibrates again.
    toolstest::RunResult calibrateWith(const std::string& panelSeed,
                                       const std::vector<std::string>& options) {
        // Lives until the return, so the set and the meter are there for the whole calibration.
        SimProcess sim({"--panel-seed", panelSeed});
        std::vector<std::string> arguments = {"--port",  sim.stationPort(),        "calibrate", recipe_,
                                              "--meter", "sim:" + sim.meterPort(), "--report",  report_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return toolstest::run(TAVO_STATION_PROGRAM, arguments);
    }
    static toolstest::RunResult station(const std::vector<std::string>& arguments) {
        return toolstest::run(TAVO_STATION_PROGRAM, arguments);
    }
    // Throws when the report is missing or is not JSON, which fails the test.
    nlohmann::json report() const {
        std::ifstream in(report_);
        return nlohmann::json::parse(in);
    }

    // Declared before the paths that are built from it.
    const tavotest::TempFolder folder_{"tavo-learn"};
    const std::string recipe_ = folder_ / "recipe.json";
    const std::string report_ = folder_ / "report.json";
    const std::string learn_ = folder_ / "learn.json";
};

TEST_F(ToolsLearnTest, APassTeachesTheFileAndTheNextSetStartsFromItsGuess) {
    // Computed from the same file that the station is given, so it is the key under which the
    // station files what it learns.
    const std::string digest = Recipe::load(recipe_).digest;
    const auto first = calibrate("2");
    ASSERT_EQ(first.status, 0) << first.err;
    // Without learning, the first reading is of the white at the set's own words.
    EXPECT_EQ(report()["colour_temperatures"][0]["path"][0]["level"], "gain");
    ASSERT_EQ(LearnFile(learn_).read(digest).sets().size(), 1u);

    const auto second = calibrate("3");
    ASSERT_EQ(second.status, 0) << second.err;
    // From the guess: the grey, at the words the first set ended on but for the greens.
    const nlohmann::json firstReading = report()["colour_temperatures"][0]["path"][0];
    // The level tells whether a guess was used: a start without one reads "gain" first, a start
    // from a guess "offset".
    EXPECT_EQ(firstReading["level"], "offset");
    const PanelLearning learnt = LearnFile(learn_).read(digest);
    // Read after the second pass, so it holds both sets. The front one is the first set, the only
    // one known when the second began, and so the source of its guess.
    ASSERT_EQ(learnt.sets().size(), 2u);
    // Only the first word is compared, as the greens may differ from the learnt ones.
    EXPECT_EQ(firstReading["words"][0], learnt.sets().front().temperatures[0].words[0]);

    const auto shown = station({"learn", "show", learn_});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr(digest + ": 2 sets"));
    EXPECT_THAT(shown.out, HasSubstr("colour-temp 0: 2 sets; first guess words"));
    EXPECT_THAT(shown.out, HasSubstr("colour-temp 1: 2 sets"));

    const auto cleared = station({"learn", "reset", learn_});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    // Reset leaves a file that can still be read as a learn file, with no recipes in it, as show
    // confirms below.
    EXPECT_TRUE(LearnFile(learn_).readAll().empty());
    EXPECT_THAT(station({"learn", "show", learn_}).out, HasSubstr(": 0 recipes"));
}

// Without --learn, a calibration that records into a store learns there, as from a
// learn file; with no store, nothing is learnt.
TEST_F(ToolsLearnTest, WithAStoreAndNoLearnFileAPassTeachesTheStore) {
    const std::string digest = Recipe::load(recipe_).digest;
    const std::string store = "sqlite:" + (folder_ / "results.db");
    // No db init comes before this: the calibration has to make the store's tables itself.
    const auto first = calibrateWith("2", {"--db", store});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(report()["colour_temperatures"][0]["path"][0]["level"], "gain");
    ASSERT_EQ(openResultsStore(store)->learnt(digest, PanelLearning::defaultKeep).size(), 1u);

    const auto second = calibrateWith("3", {"--db", store});
    ASSERT_EQ(second.status, 0) << second.err;
    const nlohmann::json firstReading = report()["colour_temperatures"][0]["path"][0];
    EXPECT_EQ(firstReading["level"], "offset");
    const std::vector<nlohmann::json> learnt =
        openResultsStore(store)->learnt(digest, PanelLearning::defaultKeep);
    ASSERT_EQ(learnt.size(), 2u);
    // setOf turns the store's JSON into the type that a learn file gives, so the guess is checked
    // as in the test above.
    EXPECT_EQ(firstReading["words"][0], LearnFile::setOf(learnt.front()).temperatures[0].words[0]);
    EXPECT_FALSE(std::filesystem::exists(learn_)) << "the store is the home, not a file";
    // Sets are kept by recipe, so another digest finds none of the two.
    EXPECT_TRUE(openResultsStore(store)->learnt("sha256:other", PanelLearning::defaultKeep).empty());

    // --learn FILE is the home when given, store or not.
    const auto toFile = calibrateWith("5", {"--db", store, "--learn", learn_});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    // The learn file is still empty, so this set starts without a guess although the store already
    // knows two. Afterwards the file holds one set and the store still two.
    EXPECT_EQ(report()["colour_temperatures"][0]["path"][0]["level"], "gain");
    EXPECT_EQ(LearnFile(learn_).read(digest).sets().size(), 1u);
    EXPECT_EQ(openResultsStore(store)->learnt(digest, PanelLearning::defaultKeep).size(), 2u);

    // By now both the store and the learn file hold sets for this recipe, but the command names
    // neither, so the start is again without a guess.
    const auto without = calibrateWith("4", {"--no-db"});
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(report()["colour_temperatures"][0]["path"][0]["level"], "gain");
}

TEST_F(ToolsLearnTest, AFileThatIsNotALearnFileIsAUsageErrorAndStaysAsItWas) {
    // Valid JSON of another shape, so it is refused for what it holds and not for its syntax.
    const std::string foreign = R"({"sets": [{"name": "A1"}]})";
    std::ofstream(learn_) << foreign;
    const auto calibrated = calibrate("2");
    EXPECT_EQ(calibrated.status, 2);
    EXPECT_THAT(calibrated.err, HasSubstr(learn_ + ": not a learn file"));
    // reset has to refuse as well, or it would empty a file that belongs to something else.
    for (const char* action : {"show", "reset"}) {
        const auto result = station({"learn", action, learn_});
        EXPECT_EQ(result.status, 2) << action;
        EXPECT_THAT(result.err, HasSubstr("not a learn file")) << action;
    }
    // An unknown action is a usage error too.
    EXPECT_EQ(station({"learn", "forget", learn_}).status, 2);
    std::ifstream in(learn_);
    // Compared as text, not as parsed JSON, so that even a rewrite with the same content would
    // show.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), foreign);
}

}  // namespace
