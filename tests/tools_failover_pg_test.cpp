// A line recording into a plant's primary and streaming standby, as processes:
// tavo-station line against simulated sets with --db naming both servers in libpq's
// multi-host URI, the primary stopped in the line's middle and the standby promoted.
// The results that ended while no server took writes wait in the spool and go into the
// new primary by themselves, with no next set; the line carries on there, and every
// set is in it once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "ChildProcess.h"
#include "HeldMeter.h"
#include "JsonRecords.h"
#include "PostgresServer.h"
#include "ResultsStore.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using toolstest::SimProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

std::size_t filesIn(const std::string& folder) {
    std::size_t count = 0;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        count += entry.path().extension() == ".json" ? 1 : 0;
    return count;
}

// Waits, far longer than it takes, until the condition holds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = Clock::now() + 60s;
    for (; Clock::now() < deadline; std::this_thread::sleep_for(20ms))
        if (condition()) return true;
    return false;
}

class FailoverMidLine : public testing::Test {
protected:
    void SetUp() override {
        // Each set's meter holds its readings until the test releases them: the line
        // runs until the test lets each set end.
        for (unsigned i = 0; i < 3; ++i) {
            const std::string name = "A" + std::to_string(i + 1);
            std::filesystem::create_directories(folder / name);
            sets.push_back(std::make_unique<SimProcess>(
                std::vector<std::string>{"--set-dir", folder / name, "--panel-seed", std::to_string(i + 1),
                                         "--meter-noise", "0", "--meter-latency", "100"}));
            meters.push_back(
                std::make_unique<toolstest::HeldMeter>(folder / (name + ".meter"), sets.back()->meterPort()));
            list.push_back({{"name", name},
                            {"port", sets.back()->stationPort()},
                            {"meter", "sim:" + meters.back()->path()}});
        }
        std::ofstream(lineFile) << json{{"line", "L1"}, {"sets", list}}.dump();
        std::ofstream(recipe) << recipeText;
    }

    // The sets' rows in the store at uri once there are count of them; none when they
    // did not come.
    static std::vector<SetRow> rowsOnceThere(const std::string& uri, std::size_t count) {
        std::vector<SetRow> rows;
        eventually([&] {
            try {
                rows = openResultsStore(uri)->sets({});
            } catch (const StoreError&) {
                // The station has not made the tables yet.
            }
            return rows.size() == count;
        });
        return rows;
    }

    tavotest::TempFolder folder{"tavo-failover-pg"};
    tavotest::PostgresServer primary;
    tavotest::PostgresServer standby{tavotest::PostgresServer::StandbyOf{primary}};
    std::vector<std::unique_ptr<SimProcess>> sets;
    std::vector<std::unique_ptr<toolstest::HeldMeter>> meters;
    json list = json::array();
    const std::string recipe = folder / "recipe.json";
    const std::string lineFile = folder / "line.json";
};

TEST_F(FailoverMidLine, EverySetIsInTheNewPrimaryOnce) {
    const std::string reports = folder / "reports";
    const std::string spool = reports + "/.spool";
    const std::string both = tavotest::PostgresServer::failoverUri(primary, standby);
    toolstest::ChildProcess running(
        TAVO_STATION_PROGRAM, {"--json", "line", lineFile, recipe, "--report-dir", reports, "--db", both});
    const std::vector<SetRow> begun = rowsOnceThere(primary.uri(), list.size());
    ASSERT_EQ(begun.size(), list.size()) << "the sets did not begin in the store";

    primary.awaitStandbyCaughtUp();
    primary.stop();
    // Two sets end while no server takes writes; the third holds the line open.
    meters[0]->release();
    meters[1]->release();
    ASSERT_TRUE(eventually([&] { return filesIn(spool) == 2; })) << "the results did not wait in the spool";
    standby.promote();
    EXPECT_TRUE(eventually([&] { return filesIn(spool) == 0; }))
        << "the spool did not go into the new primary by itself";
    meters[2]->release();
    const auto status = running.wait(120s);
    ASSERT_TRUE(status.has_value()) << "the line did not end";
    const std::string out = running.restOfOutput(), err = running.errorOutput();

    const std::vector<json> records = tavotest::jsonRecords(out);
    ASSERT_FALSE(records.empty()) << err;
    EXPECT_EQ(records.back()["step"], "line-result");
    EXPECT_EQ(records.back()["store"], "written") << err;
    EXPECT_EQ(filesIn(spool), 0u);
    const std::vector<SetRow> rows = openResultsStore(standby.uri())->sets({});
    std::map<std::string, int> times;
    for (const SetRow& row : rows) {
        SCOPED_TRACE(row.name);
        ++times[row.name];
        const json kept = tavotest::readJsonFile(reports + "/" + row.name + ".json");
        EXPECT_EQ(row.verdict, kept["verdict"]);
        EXPECT_EQ(row.ended, kept["set"]["ended"]);
        EXPECT_EQ(row.runUuid, records.back()["run"]);
    }
    EXPECT_EQ(times, (std::map<std::string, int>{{"A1", 1}, {"A2", 1}, {"A3", 1}})) << err;
}

}  // namespace
