// A line that serves its page while 5,000 connections to it are open and idle: the line
// still finishes with every set's report, and a new client of the page is still
// answered while they are open. Clients that trickle a request's head hold neither the
// line's end nor serve's stop, and a port another serve holds is refused, never shared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "AnnouncedPort.h"
#include "ChildProcess.h"
#include "IdleConnections.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"
#include "TricklingClients.h"

namespace {

using nlohmann::json;
using toolstest::announcedPort;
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

// A line of simulated sets named names, written to folder/line.json with the recipe
// beside it.
struct SimulatedLine {
    SimulatedLine(const std::string& folder, const std::vector<std::string>& names,
                  const std::string& latencyMs) {
        json sets = json::array();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string setDir = folder + "/set" + std::to_string(i);
            std::filesystem::create_directories(setDir);
            sims.push_back(std::make_unique<SimProcess>(
                std::vector<std::string>{"--set-dir", setDir, "--panel-seed", std::to_string(i + 1),
                                         "--meter-noise", "0", "--meter-latency", latencyMs}));
            sets.push_back({{"name", names[i]},
                            {"port", sims[i]->stationPort()},
                            {"meter", "sim:" + sims[i]->meterPort()}});
        }
        lineFile = writeFile(folder + "/line.json", json{{"sets", sets}}.dump());
        recipe = writeFile(folder + "/recipe.json", recipeText);
    }

    std::vector<std::unique_ptr<SimProcess>> sims;
    std::string lineFile;
    std::string recipe;
};

TEST(ServeLine, FinishesEverySetWhileFiveThousandIdleConnectionsAreOpen) {
    const tavotest::TempFolder folder("tavo-serve-line");
    const std::vector<std::string> names = {"A1", "A2", "A3"};
    const SimulatedLine sets(folder.path(), names, meterLatencyMs);
    ChildProcess line(TAVO_STATION_PROGRAM, {"line", sets.lineFile, sets.recipe, "--report-dir",
                                             folder / "reports", "--listen", "127.0.0.1:0", "--no-db"});
    const int port = announcedPort(line, "the line's page: ");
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

// A hostile client trickles a request's head a byte at a time and connects again when
// the server closes it; every place of the page is held so.
constexpr std::size_t everyPlace = 70;
constexpr auto trickle = 100ms;

TEST(ServeLine, AFinishedLineExitsWhileClientsTrickleOnItsPage) {
    const tavotest::TempFolder folder("tavo-serve-trickle");
    // Readings slow enough that the clients trickle for a while before the line ends.
    const SimulatedLine sets(folder.path(), {"A1"}, "300");
    ChildProcess line(TAVO_STATION_PROGRAM, {"line", sets.lineFile, sets.recipe, "--report-dir",
                                             folder / "reports", "--listen", "127.0.0.1:0", "--no-db"});
    const int port = announcedPort(line, "the line's page: ");
    ASSERT_GE(port, 0) << line.errorOutput();
    const tavotest::TricklingClients tricklers(port, 3, trickle, true);
    EXPECT_EQ(line.wait(120s), std::optional<int>(0)) << line.errorOutput();
}

TEST(ServeLine, AStopEndsServeWhileClientsTrickle) {
    const tavotest::TempFolder folder("tavo-serve-trickle");
    ChildProcess serve(TAVO_STATION_PROGRAM,
                       {"serve", "--db", "sqlite:" + (folder / "results.db"), "--listen", "127.0.0.1:0"});
    const int port = announcedPort(serve, "serving .* at ");
    ASSERT_GE(port, 0) << serve.errorOutput();
    const tavotest::TricklingClients tricklers(port, everyPlace, trickle, true);
    // Every place is held: a new client is refused.
    httplib::Client fresh("127.0.0.1", port);
    fresh.set_read_timeout(30, 0);
    httplib::Result answer = fresh.Get("/api/health");
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !(answer && answer->status == 503) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
        answer = fresh.Get("/api/health");
    }
    ASSERT_TRUE(answer && answer->status == 503);
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(60s), std::optional<int>(128 + SIGTERM)) << serve.errorOutput();
}

TEST(ServeLine, APortAnotherServeHoldsRefusesServeAndTheLineBeforeItsSets) {
    const tavotest::TempFolder folder("tavo-serve-held");
    const std::string store = "sqlite:" + (folder / "results.db");
    ChildProcess first(TAVO_STATION_PROGRAM, {"serve", "--db", store, "--listen", "127.0.0.1:0"});
    const int port = announcedPort(first, "serving .* at ");
    ASSERT_GE(port, 0) << first.errorOutput();
    const std::string address = "127.0.0.1:" + std::to_string(port);

    ChildProcess second(TAVO_STATION_PROGRAM, {"serve", "--db", store, "--listen", address});
    EXPECT_EQ(second.wait(30s), std::optional<int>(4));
    EXPECT_THAT(second.errorOutput(),
                testing::HasSubstr("--listen " + address + ": cannot be bound: address in use"));

    const SimulatedLine sets(folder.path(), {"A1"}, "0");
    ChildProcess line(TAVO_STATION_PROGRAM, {"line", sets.lineFile, sets.recipe, "--report-dir",
                                             folder / "reports", "--listen", address, "--no-db"});
    EXPECT_EQ(line.wait(30s), std::optional<int>(2));
    EXPECT_THAT(line.errorOutput(), testing::HasSubstr("address in use"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "reports")) << "a set was touched";
}

}  // namespace
