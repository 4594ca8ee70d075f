// A line recording into a plant's PostgreSQL server that goes away while the sets run,
// as processes: tavo-station line against simulated sets, the test's own server stopped
// once every set's row is in it. Nothing is lost and nothing else changes: the verdicts
// and the exit status are those of the same line with no store, the run warns once,
// every report is kept and says why the store failed; and with the server back,
// `db import` brings the sets in, a second import adding nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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
using testing::HasSubstr;
using testing::StartsWith;
using toolstest::SimProcess;
using namespace std::chrono_literals;

const char* const recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

json lastRecord(const std::string& out) {
    const std::vector<json> records = tavotest::jsonRecords(out);
    return records.empty() ? json() : records.back();
}

toolstest::RunResult station(const std::vector<std::string>& arguments) {
    return toolstest::run(TAVO_STATION_PROGRAM, arguments, 60s);
}

class ServerGoneMidLine : public testing::Test {
protected:
    void SetUp() override {
        // Each set's meter holds its readings until the test releases them, so that the
        // line is still running when the test has seen its sets begin in the store; once
        // released, every read takes a while.
        for (unsigned i = 0; i < 3; ++i) {
            const std::string name = "A" + std::to_string(i + 1);
            std::filesystem::create_directories(folder / name);
            sets.push_back(std::make_unique<SimProcess>(
                std::vector<std::string>{"--set-dir", folder / name, "--panel-seed", std::to_string(i + 1),
                                         "--meter-noise", "0", "--meter-latency", "250"}));
            meters.push_back(
                std::make_unique<toolstest::HeldMeter>(folder / (name + ".meter"), sets.back()->meterPort()));
            list.push_back({{"name", name},
                            {"port", sets.back()->stationPort()},
                            {"meter", "sim:" + meters.back()->path()}});
        }
        writeFile(lineFile, json{{"line", "L1"}, {"sets", list}}.dump());
    }

    std::vector<std::string> line(const std::string& reports, const std::string& store) const {
        std::vector<std::string> arguments = {"--json", "line", lineFile, recipe, "--report-dir", reports};
        if (store.empty()) {
            arguments.emplace_back("--no-db");
        } else {
            arguments.insert(arguments.end(), {"--db", store});
        }
        return arguments;
    }

    // The rows once every set's is there; none when they did not come in time.
    void releaseMeters() {
        for (const auto& meter : meters) meter->release();
    }

    std::vector<SetRow> everySetBegun() const {
        const auto store = openResultsStore(server.uri());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
            try {
                std::vector<SetRow> rows = store->sets({});
                if (rows.size() == list.size()) return rows;
            } catch (const StoreError&) {
                // The station has not made the tables yet.
            }
        }
        return {};
    }

    tavotest::TempFolder folder{"tavo-record-pg"};
    tavotest::PostgresServer server;
    std::vector<std::unique_ptr<SimProcess>> sets;
    std::vector<std::unique_ptr<toolstest::HeldMeter>> meters;
    json list = json::array();
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    const std::string lineFile = folder / "line.json";
};

// The server stopped mid-line: every result waits in the spool, and the next run that
// reaches the server writes them before its own, each once; `db import` of the reports
// then finds them all in.
TEST_F(ServerGoneMidLine, ResultsWaitInTheSpoolAndTheNextRunWritesEachOnce) {
    const std::string withoutStore = folder / "without";
    releaseMeters();
    const auto without = station(line(withoutStore, ""));
    ASSERT_EQ(without.status, 0) << without.err;
    for (const auto& meter : meters) meter->hold();

    const std::string reports = folder / "reports";
    toolstest::ChildProcess running(TAVO_STATION_PROGRAM, line(reports, server.uri()));
    const std::vector<SetRow> begun = everySetBegun();
    ASSERT_EQ(begun.size(), list.size()) << "the sets did not begin in the store";
    for (const SetRow& row : begun)
        ASSERT_EQ(row.ended, "") << row.name << " ended before the server stopped";
    server.stop();
    releaseMeters();
    const auto status = running.wait(60s);
    ASSERT_TRUE(status.has_value()) << "the line did not end";
    const std::string out = running.restOfOutput(), err = running.errorOutput();

    EXPECT_EQ(*status, without.status) << err;
    EXPECT_EQ(occurrences(err, "results store: "), 1u) << err;
    const std::string spool = reports + "/.spool";
    EXPECT_THAT(err, HasSubstr("the results are kept in the spool " + spool)) << err;
    const auto spooled = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(spool))
            count += entry.path().extension() == ".json" ? 1 : 0;
        return count;
    };
    EXPECT_EQ(spooled(), list.size());
    const json ending = lastRecord(out);
    EXPECT_EQ(ending["step"], "line-result");
    EXPECT_THAT(ending.value("store", ""), StartsWith("failed: "));
    EXPECT_EQ(ending["exit_status"], lastRecord(without.out)["exit_status"]);
    for (const SetRow& row : begun) {
        SCOPED_TRACE(row.name);
        const json kept = tavotest::readJsonFile(reports + "/" + row.name + ".json");
        const json before = tavotest::readJsonFile(withoutStore + "/" + row.name + ".json");
        EXPECT_EQ(kept["verdict"], before["verdict"]);
        EXPECT_THAT(kept.value("store", ""), StartsWith("failed: "));
    }

    server.start();
    const std::string nextReports = folder / "next";
    std::vector<std::string> nextLine = line(nextReports, server.uri());
    nextLine.insert(nextLine.end(), {"--spool", spool});
    const auto next = station(nextLine);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(spooled(), 0u);
    const auto imported = station({"db", "import", "--db", server.uri(), reports});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.out, HasSubstr("imported 0, skipped 3")) << imported.out;

    std::vector<SetRow> rows = openResultsStore(server.uri())->sets({});
    ASSERT_EQ(rows.size(), 2 * list.size());
    std::size_t ofTheFirst = 0;
    for (const SetRow& row : rows) {
        if (row.runUuid != ending["run"]) continue;
        SCOPED_TRACE(row.name);
        ++ofTheFirst;
        const json kept = tavotest::readJsonFile(reports + "/" + row.name + ".json");
        EXPECT_EQ(row.verdict, kept["verdict"]);
        EXPECT_EQ(row.ended, kept["set"]["ended"]);
        EXPECT_EQ(row.id, row.name);
    }
    EXPECT_EQ(ofTheFirst, list.size());
}

// The server frozen mid-line (it accepts and answers nothing), then the station told to
// stop: the store's wait ends with the stop, not at its deadline, and the line at once,
// with every report on disk and the status of the signal.
TEST_F(ServerGoneMidLine, AFrozenServerNeitherHangsTheLineNorHoldsItsStop) {
    const std::string reports = folder / "reports";
    toolstest::ChildProcess running(TAVO_STATION_PROGRAM, line(reports, server.uri()));
    const std::vector<SetRow> begun = everySetBegun();
    ASSERT_EQ(begun.size(), list.size()) << "the sets did not begin in the store";
    std::optional<int> status;
    {
        struct Thaw {
            tavotest::PostgresServer& server;
            ~Thaw() { server.thaw(); }
        } const thaw{server};
        server.freeze();
        releaseMeters();
        // Long enough for the recorder's next write to be waiting on the server.
        std::this_thread::sleep_for(1500ms);
        running.signal(SIGTERM);
        status = running.wait(60s);
    }
    ASSERT_TRUE(status.has_value()) << "the line did not end";
    const std::string err = running.errorOutput();
    EXPECT_EQ(*status, 128 + SIGTERM) << err;
    EXPECT_EQ(occurrences(err, "results store: "), 1u) << err;
    EXPECT_THAT(err, HasSubstr("stopped by signal 15")) << err;
    EXPECT_EQ(occurrences(err, "PostgreSQL " + server.uri()), 1u) << err;
    for (const SetRow& row : begun) {
        SCOPED_TRACE(row.name);
        const json kept = tavotest::readJsonFile(reports + "/" + row.name + ".json");
        EXPECT_THAT(kept.value("store", ""), StartsWith("failed: "));
    }
}

}  // namespace
