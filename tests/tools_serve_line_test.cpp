// A line that serves its page while 5,000 connections to it are open and idle: the line
// still finishes with every set's report, and a new client of the page is still
// answered while they are open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "ChildProcess.h"
#include "IdleConnections.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using toolstest::ChildProcess;
using toolstest::SimProcess;
using namespace std::chrono_literals;

const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

// Slow enough readings that the line is still running once the idle connections have
// held the page's every place for their idle time.
constexpr const char* meterLatencyMs = "2500";

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The page's port, once the line has said where it is on standard error; -1 when it did
// not.
int pagePort(ChildProcess& line) {
    const std::regex said("the line's page: http://127\\.0\\.0\\.1:([0-9]+)/");
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline;) {
        std::smatch found;
        const std::string err = line.errorOutput();
        if (std::regex_search(err, found, said)) return std::stoi(found[1]);
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

TEST(ServeLine, FinishesEverySetWhileFiveThousandIdleConnectionsAreOpen) {
    const tavotest::TempFolder folder("tavo-serve-line");
    const std::vector<std::string> names = {"A1", "A2", "A3"};
    std::vector<std::unique_ptr<SimProcess>> sims;
    json sets = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string setDir = folder / ("set" + std::to_string(i));
        std::filesystem::create_directories(setDir);
        sims.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--set-dir", setDir, "--panel-seed", std::to_string(i + 1),
                                     "--meter-noise", "0", "--meter-latency", meterLatencyMs}));
        sets.push_back(
            {{"name", names[i]}, {"port", sims[i]->stationPort()}, {"meter", "sim:" + sims[i]->meterPort()}});
    }
    const std::string lineFile = writeFile(folder / "line.json", json{{"sets", sets}}.dump());
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    ChildProcess line(TAVO_STATION_PROGRAM, {"line", lineFile, recipe, "--report-dir", folder / "reports",
                                             "--listen", "127.0.0.1:0", "--no-db"});
    const int port = pagePort(line);
    ASSERT_GE(port, 0) << line.errorOutput();

    const tavotest::IdleConnections idle(port, 5000);
    // Answered while they are open: busy while they hold every place, then the line.
    httplib::Client fresh("127.0.0.1", port);
    fresh.set_read_timeout(6, 0);
    const httplib::Result first = fresh.Get("/api/line");
    ASSERT_TRUE(first) << "no answer within 6 s";
    EXPECT_THAT(first->status, testing::AnyOf(200, 503));
    httplib::Result shown = fresh.Get("/api/line");
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !(shown && shown->status == 200) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        shown = fresh.Get("/api/line");
    }
    ASSERT_TRUE(shown && shown->status == 200) << "the line's page did not answer while the line ran";
    EXPECT_EQ(json::parse(shown->body)["sets"].size(), names.size());

    // Every set calibrated and reported, the connections still open.
    EXPECT_EQ(line.wait(120s), std::optional<int>(0)) << line.errorOutput();
    for (const std::string& name : names) {
        std::ifstream report(folder / ("reports/" + name + ".json"));
        ASSERT_TRUE(report) << name;
        EXPECT_EQ(json::parse(report)["verdict"], "pass") << name;
    }
}

}  // namespace
