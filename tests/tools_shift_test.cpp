// A shift on the simulated line, every part a real process: tavo-tv-sims --conveyor
// showing set after set at a few fixtures, tavo-station line --continuous on the line
// file it writes, and the results in SQLite or in a PostgreSQL server of the test's own.
// Every set that arrived has one result with its serial; each fault a set can have ends
// as a line engineer expects while the other fixtures go on; a store that goes away for
// part of the shift gets every set once when it returns. Each step waits on the lines
// the tools print, never on time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "JsonRecords.h"
#include "PostgresServer.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;
using toolstest::ChildProcess;
using namespace std::chrono_literals;

// Far above what any step takes, even under the sanitizers: a limit only for a tool
// that is stuck.
constexpr auto patience = 120s;

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

std::string whatKeepsSetsFromRunning() {
    const std::vector<std::string> emulator TAVO_TOOL_LAUNCHER;
    return emulator.empty() ? "" : "the conveyor's children cannot run under the build's emulator";
}

// A tool's standard output, every line kept, so that a test waits for one fixture's
// line however the fixtures' lines interleave.
class Lines {
public:
    explicit Lines(ChildProcess& process) : process_(process) {}

    // Waits until count lines begin with prefix (now or earlier).
    bool waitFor(const std::string& prefix, unsigned count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (seen(prefix) < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            const auto next = process_.readLine(left);
            if (!next) return false;
            lines_.push_back(*next);
        }
        return true;
    }
    unsigned seen(const std::string& prefix) const {
        return static_cast<unsigned>(std::count_if(
            lines_.begin(), lines_.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
    }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        return text;
    }

private:
    ChildProcess& process_;
    std::vector<std::string> lines_;
};

class Shift : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = whatKeepsSetsFromRunning();
        if (!reason.empty()) GTEST_SKIP() << reason;
    }

    // The conveyor with its fixtures ready, and its line file given the fixtures' keys
    // that keep a faulty set's wait short.
    void startConveyor(unsigned fixtures, unsigned sets, const std::vector<std::string>& faults = {}) {
        std::vector<std::string> arguments{std::to_string(fixtures),
                                           "--conveyor",
                                           "--dir",
                                           folder / "line",
                                           "--line-file",
                                           lineFile,
                                           "--sets",
                                           std::to_string(sets),
                                           "--transport",
                                           "0"};
        for (const std::string& fault : faults) arguments.insert(arguments.end(), {"--set-fault", fault});
        conveyor = std::make_unique<ChildProcess>(TAVO_TV_SIMS_PROGRAM, arguments);
        conveyorLines = std::make_unique<Lines>(*conveyor);
        ASSERT_TRUE(conveyorLines->waitFor("fixtures running: ")) << conveyor->errorOutput();
        json file = tavotest::readJsonFile(lineFile);
        for (json& fixture : file["sets"]) {
            fixture["scan_timeout"] = 1;
            fixture["leave_after"] = 1;
        }
        std::ofstream(lineFile) << file.dump();
    }

    void startStation(const std::string& store) {
        station = std::make_unique<ChildProcess>(
            TAVO_STATION_PROGRAM, std::vector<std::string>{"line", lineFile, recipe, "--report-dir", reports,
                                                           "--db", store, "--continuous"});
        stationLines = std::make_unique<Lines>(*station);
    }

    // Waits until every fixture has shown its last set, then stops the station.
    void finishShift(unsigned fixtures) {
        for (unsigned f = 1; f <= fixtures; ++f) {
            ASSERT_TRUE(conveyorLines->waitFor("fixture" + std::to_string(f) + ": no more sets"))
                << conveyorLines->all() << stationLines->all();
        }
        stopStation();
    }

    void stopStation() {
        station->signal(SIGTERM);
        EXPECT_EQ(station->wait(patience), 128 + SIGTERM) << station->errorOutput();
    }

    // The fixture's reports, in the order its sets came: by the number of the set id
    // (FIXTURE-N), since two sets of one second share the name's time.
    std::vector<json> reportsOf(unsigned fixture) const {
        const std::filesystem::path dir =
            std::filesystem::path(reports) / ("fixture" + std::to_string(fixture));
        std::vector<json> parsed;
        if (std::filesystem::is_directory(dir))
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                parsed.push_back(tavotest::readJsonFile(entry.path()));
        const auto number = [](const json& report) {
            const std::string id = report["set"]["id"];
            return std::stoul(id.substr(id.rfind('-') + 1));
        };
        std::sort(parsed.begin(), parsed.end(),
                  [&](const json& a, const json& b) { return number(a) < number(b); });
        return parsed;
    }

    // The store's sets, one JSON object each.
    static std::vector<json> storedSets(const std::string& store) {
        const auto listed =
            toolstest::run(TAVO_STATION_PROGRAM, {"results", "sets", "--db", store, "--json"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<json> sets;
        std::istringstream in(listed.out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) sets.push_back(json::parse(line));
        return sets;
    }

    // How many of the store's sets carry each serial.
    static std::map<std::string, unsigned> serialsIn(const std::vector<json>& sets) {
        std::map<std::string, unsigned> counts;
        for (const json& set : sets) ++counts[set.value("serial", "")];
        return counts;
    }

    // Every set of the shift, SIM-F<f>-<k>, exactly once in the store.
    static void expectEverySetOnce(const std::vector<json>& sets, unsigned fixtures, unsigned perFixture) {
        const auto counts = serialsIn(sets);
        EXPECT_EQ(sets.size(), fixtures * perFixture);
        for (unsigned f = 1; f <= fixtures; ++f) {
            for (unsigned k = 1; k <= perFixture; ++k) {
                const std::string serial = "SIM-F" + std::to_string(f) + "-" + std::to_string(k);
                const auto found = counts.find(serial);
                EXPECT_TRUE(found != counts.end() && found->second == 1)
                    << serial << " is in the store " << (found == counts.end() ? 0 : found->second)
                    << " times";
            }
        }
    }

    static bool spoolEmpty(const std::string& spool) {
        return !std::filesystem::exists(spool) || std::filesystem::is_empty(spool);
    }

    tavotest::TempFolder folder{"tavo-shift"};
    const std::string lineFile = folder / "line.json";
    const std::string reports = folder / "reports";
    const std::string spool = folder / "reports/.spool";
    const std::string recipe = [this] {
        std::ofstream(folder / "recipe.json") << recipeText;
        return folder / "recipe.json";
    }();
    std::unique_ptr<ChildProcess> conveyor;
    std::unique_ptr<Lines> conveyorLines;
    std::unique_ptr<ChildProcess> station;
    std::unique_ptr<Lines> stationLines;
};

TEST_F(Shift, EverySetThatArrivedHasOneResultInTheStoreWithItsSerial) {
    constexpr unsigned fixtures = 3, sets = 8;
    ASSERT_NO_FATAL_FAILURE(startConveyor(fixtures, sets));
    const std::string store = "sqlite:" + (folder / "results.db");
    startStation(store);
    ASSERT_NO_FATAL_FAILURE(finishShift(fixtures));

    const std::vector<json> stored = storedSets(store);
    expectEverySetOnce(stored, fixtures, sets);
    for (const json& set : stored) EXPECT_EQ(set["verdict"], "pass") << set.dump();
    for (unsigned f = 1; f <= fixtures; ++f) {
        const std::vector<json> written = reportsOf(f);
        ASSERT_EQ(written.size(), sets) << "fixture" << f;
        for (unsigned k = 1; k <= sets; ++k)
            EXPECT_EQ(written[k - 1]["set"]["serial"], "SIM-F" + std::to_string(f) + "-" + std::to_string(k));
    }
    EXPECT_TRUE(spoolEmpty(spool));
}

// Each fault at one fixture, the others taking their sets meanwhile: fixture 1's set 2
// pulled in its calibration, fixture 2's adapter gone at set 2, fixture 3's scanner
// silent at set 1 and sending garbage at set 2, and its set 3 never booting.
TEST_F(Shift, EachFaultOfASetEndsAsTheLineExpectsWhileTheOtherFixturesGoOn) {
    constexpr unsigned sets = 3;
    ASSERT_NO_FATAL_FAILURE(startConveyor(3, sets,
                                          {"pull:1:2:frame:wb-read:2", "adapter:2:2:frame:wb-read:2:0.5",
                                           "scanner:3:1:silent", "scanner:3:2:garbage", "no-boot:3:3"}));
    const std::string store = "sqlite:" + (folder / "results.db");
    startStation(store);

    // The set that never boots is waited for: the other fixtures end their shifts, and
    // the station takes nothing at fixture 3 until the set is moved on by hand.
    ASSERT_TRUE(stationLines->waitFor("fixture3: result: ", 2)) << stationLines->all();
    ASSERT_TRUE(conveyorLines->waitFor("fixture3: set 3 fault: the set never boots")) << conveyorLines->all();
    for (const char* other : {"fixture1: no more sets", "fixture2: no more sets"})
        ASSERT_TRUE(conveyorLines->waitFor(other)) << conveyorLines->all() << stationLines->all();
    EXPECT_EQ(stationLines->seen("fixture3: scanning"), 2u) << stationLines->all();
    const auto moved = toolstest::run(TAVO_TV_SIMS_PROGRAM, {"--release", folder / "line/fixture3"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    ASSERT_NO_FATAL_FAILURE(finishShift(3));

    // Pulled: incomplete as set-left, and the next set calibrated.
    std::vector<json> atOne = reportsOf(1);
    ASSERT_EQ(atOne.size(), 3u);
    EXPECT_EQ(atOne[1]["verdict"], "incomplete");
    EXPECT_EQ(atOne[1]["failure_kind"], "set-left");
    EXPECT_EQ(atOne[1]["set"]["serial"], "SIM-F1-2");
    EXPECT_EQ(atOne[2]["verdict"], "pass");
    EXPECT_EQ(atOne[2]["set"]["serial"], "SIM-F1-3");

    // The adapter gone: the port is shown gone, its set ends as set-left, and the set the
    // port comes back to is a new set; the next set after it is calibrated with its serial.
    EXPECT_THAT(stationLines->all(), HasSubstr("fixture2: port gone: "));
    std::vector<json> atTwo = reportsOf(2);
    ASSERT_GE(atTwo.size(), 3u);
    EXPECT_EQ(atTwo[1]["verdict"], "incomplete");
    EXPECT_EQ(atTwo[1]["failure_kind"], "set-left");
    EXPECT_EQ(atTwo[1]["set"]["serial"], "SIM-F2-2");
    EXPECT_EQ(atTwo.back()["verdict"], "pass");
    EXPECT_EQ(atTwo.back()["set"]["serial"], "SIM-F2-3");

    // No usable scan: calibrated without a serial, and marked why; the set that never
    // booted has no result.
    std::vector<json> atThree = reportsOf(3);
    ASSERT_EQ(atThree.size(), 2u);
    EXPECT_EQ(atThree[0]["verdict"], "pass");
    EXPECT_FALSE(atThree[0]["set"].contains("serial"));
    EXPECT_EQ(atThree[0]["set"]["no_serial"], "no scan within 1 s");
    EXPECT_EQ(atThree[1]["verdict"], "pass");
    EXPECT_FALSE(atThree[1]["set"].contains("serial"));
    EXPECT_THAT(atThree[1]["set"]["no_serial"].get<std::string>(),
                StartsWith("the scanner sent no serial: "));

    // The store holds what the reports say, each set once.
    const auto counts = serialsIn(storedSets(store));
    for (const char* serial : {"SIM-F1-1", "SIM-F1-2", "SIM-F1-3", "SIM-F2-1", "SIM-F2-2", "SIM-F2-3"})
        EXPECT_EQ(counts.count(serial) ? counts.at(serial) : 0u, 1u) << serial;
    EXPECT_EQ(counts.count("SIM-F3-3"), 0u);
}

// The server stopped after fixture 1's third result and started again after its sixth:
// the sets of the gap wait in the spool and go in by themselves, each once.
TEST_F(Shift, AStoreDownForPartOfTheShiftGetsEverySetOnceWhenItReturns) {
    constexpr unsigned fixtures = 2, sets = 9;
    tavotest::PostgresServer server;
    ASSERT_NO_FATAL_FAILURE(startConveyor(fixtures, sets));
    startStation(server.uri());
    ASSERT_TRUE(stationLines->waitFor("fixture1: result: ", 3)) << stationLines->all();
    server.stop();
    ASSERT_TRUE(stationLines->waitFor("fixture1: result: ", 6)) << stationLines->all();
    server.start();
    for (unsigned f = 1; f <= fixtures; ++f)
        ASSERT_TRUE(conveyorLines->waitFor("fixture" + std::to_string(f) + ": no more sets"))
            << conveyorLines->all();
    // The spool is written by itself once the server answers; a stuck one fails here.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!spoolEmpty(spool) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(spoolEmpty(spool)) << station->errorOutput();
    EXPECT_THAT(station->errorOutput(), HasSubstr("the results are kept in the spool"));
    stopStation();
    const std::vector<json> stored = storedSets(server.uri());
    expectEverySetOnce(stored, fixtures, sets);
}

}  // namespace
