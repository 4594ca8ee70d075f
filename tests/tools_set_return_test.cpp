// tavo-station calibrate as a process against a simulated set that goes away mid-run:
// killed and started again (with its words kept, and without), unplugged for a while,
// gone for good, and a stop signal while the station waits for it. The meter holds its
// readings until the test lets them go, so the set is taken away while the station is
// at work, never before nor after it; the set comes back only once the station has
// said that it is waiting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HeldMeter.h"
#include "JsonRecords.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using toolstest::ChildProcess;
using toolstest::SimProcess;
using namespace std::chrono_literals;

constexpr unsigned reference = 3;
constexpr unsigned copied = 0;
constexpr std::array temperatures{0U, 1U};

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}},
  {"choice": 1, "target": {"kelvin": 6500}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

using Record = std::function<bool(const json&)>;

Record step(const std::string& name) {
    return [name](const json& record) { return record["step"] == name; };
}

// A set that answers every frame at once: far above what an answer takes.
constexpr const char* timeoutMs = "2000";

class SetReturn : public testing::Test {
protected:
    SetReturn() {
        std::filesystem::create_directories(folder_ / "set");
        std::ofstream(recipe_) << recipeText;
    }

    std::vector<std::string> simOptions(bool keepsWords, bool announces) const {
        std::vector<std::string> options{
            "--set-dir", folder_ / "set", "--station-link", port_, "--panel-seed", "7", "--meter-noise", "0"};
        if (keepsWords) options.emplace_back("--persist-wb");
        if (announces) options.emplace_back("--announce-start");
        return options;
    }

    // The station calibrating through a meter that holds its readings until let go.
    void startStation(const std::string& reconnectWait) {
        meter_.emplace(folder_ / "held-meter", sim_->meterPort());
        station_.emplace(
            TAVO_STATION_PROGRAM,
            std::vector<std::string>{"--port", port_, "--timeout", timeoutMs, "--json", "calibrate", recipe_,
                                     "--meter", "sim:" + meter_->path(), "--report", report_, "--no-db",
                                     "--reconnect-wait", reconnectWait});
    }

    // The same set as the one set of a line.
    void startLine(const std::string& reconnectWait) {
        meter_.emplace(folder_ / "held-meter", sim_->meterPort());
        const std::string lineFile = folder_ / "line.json";
        std::ofstream(lineFile) << json{
            {"sets", {{{"name", "A"}, {"port", port_}, {"meter", "sim:" + meter_->path()}}}}};
        station_.emplace(TAVO_STATION_PROGRAM,
                         std::vector<std::string>{"--timeout", timeoutMs, "--json", "line", lineFile, recipe_,
                                                  "--report-dir", folder_ / "reports", "--no-db",
                                                  "--reconnect-wait", reconnectWait});
    }

    // Reads the station's records until one that matches; fails when its output ends.
    json awaitRecord(const Record& matches) {
        while (const auto line = station_->readLine(60s)) {
            json record = json::parse(*line);
            records_.push_back(record);
            if (matches(record)) return record;
        }
        ADD_FAILURE() << "the station ended without the record; its errors: " << station_->errorOutput();
        return {};
    }

    // Kills the set once the station is at work on the second colour temperature: the
    // meter holds the next reading, so the station is still calibrating.
    void killTheSetMidRun() {
        meter_->release();
        awaitRecord([](const json& record) { return record["step"] == "reading" && record["choice"] == 1; });
        meter_->hold();
        // Its link goes first, as a pulled cable takes the device: a killed simulator
        // leaves a link to a terminal number that another program may take next.
        std::filesystem::remove(port_);
        EXPECT_EQ(sim_->stop(SIGKILL), 128 + SIGKILL);
        // A reading held now fails, as a meter that went with the set does.
        meter_->release();
        const json lost = awaitRecord(step("lost"));
        EXPECT_FALSE(lost.value("problem", "").empty());
    }

    // The words the set holds for a source and colour temperature, as it answers them.
    std::string wordsInTheSet(unsigned source, unsigned temperature) const {
        const std::string script = folder_ / "read.txt";
        std::ofstream(script) << "unlock\nsource " << source << "\ncolour-temp " << temperature
                              << "\nwb-read\n";
        const auto read = toolstest::run(TAVO_STATION_PROGRAM, {"--port", port_, "--json", "run", script});
        EXPECT_EQ(read.status, 0) << read.err;
        for (const json& record : tavotest::jsonRecords(read.out)) {
            if (record.value("command", "") == "wb-read") return record["result"];
        }
        ADD_FAILURE() << read.out;
        return {};
    }

    static std::string wordsText(const json& words) {
        std::string text;
        for (const json& word : words) text += (text.empty() ? "" : " ") + std::to_string(word.get<int>());
        return text;
    }

    // The report's words of each colour temperature are what the set holds on the
    // reference source and on its copy.
    void expectTheSetHoldsTheReportsWords(const json& report) const {
        ASSERT_EQ(report["colour_temperatures"].size(), temperatures.size());
        for (const json& temperature : report["colour_temperatures"]) {
            SCOPED_TRACE("colour temperature " + temperature["choice"].dump());
            const std::string words = wordsText(temperature["words_in_set"]);
            EXPECT_EQ(wordsInTheSet(reference, temperature["choice"]), words);
            EXPECT_EQ(wordsInTheSet(copied, temperature["choice"]), words);
        }
    }

    const tavotest::TempFolder folder_{"tavo-set-return"};
    const std::string port_ = folder_ / "station";
    const std::string recipe_ = folder_ / "recipe.json";
    const std::string report_ = folder_ / "report.json";
    std::optional<SimProcess> sim_;
    std::optional<toolstest::HeldMeter> meter_;
    std::optional<ChildProcess> station_;
    std::vector<json> records_;
};

struct RestartCase {
    bool keepsWords;
    bool announces;
    const char* how;
};

class SetRestart : public SetReturn, public testing::WithParamInterface<RestartCase> {};

TEST_P(SetRestart, CarriesOnAndPassesWithTheWordsTheSetHolds) {
    const RestartCase c = GetParam();
    sim_.emplace(simOptions(c.keepsWords, c.announces));
    startStation("60");
    killTheSetMidRun();
    sim_.emplace(simOptions(c.keepsWords, c.announces));
    const json back = awaitRecord(step("back"));
    EXPECT_EQ(back["how"], c.how);
    const json result = awaitRecord(step("result"));
    ASSERT_EQ(station_->wait(60s), 0) << station_->errorOutput();
    EXPECT_EQ(result["verdict"], "pass");

    const json report = tavotest::readJsonFile(report_);
    EXPECT_EQ(report["verdict"], "pass");
    EXPECT_FALSE(report.contains("failure_kind"));
    ASSERT_EQ(report["reconnections"].size(), 1U);
    EXPECT_EQ(report["reconnections"][0]["how"], c.how);
    EXPECT_EQ(report["reconnections"][0]["at"], back["at"]);
    expectTheSetHoldsTheReportsWords(report);
    // Unlocked anew: a restarted set is locked again.
    const auto unlocks = std::count_if(records_.begin(), records_.end(), [](const json& record) {
        return record["step"] == "command" && record["command"] == "unlock";
    });
    EXPECT_EQ(unlocks, 2);
}

INSTANTIATE_TEST_SUITE_P(KeptAndFresh, SetRestart,
                         testing::Values(RestartCase{true, true, "restarted"},
                                         RestartCase{false, false, "port back"}),
                         [](const testing::TestParamInfo<RestartCase>& info) {
                             return std::string(info.param.keepsWords ? "KeepsItsWords" : "StartsFresh");
                         });

TEST_F(SetReturn, ASetOfALineIsWaitedForAsOneCalibratedAlone) {
    sim_.emplace(simOptions(true, true));
    startLine("60");
    killTheSetMidRun();
    sim_.emplace(simOptions(true, true));
    EXPECT_EQ(awaitRecord(step("back"))["how"], "restarted");
    const json line = awaitRecord(step("line-result"));
    ASSERT_EQ(station_->wait(60s), 0) << station_->errorOutput();
    EXPECT_EQ(line["passed"], 1);
    const json report = tavotest::readJsonFile(folder_ / "reports/A.json");
    EXPECT_EQ(report["verdict"], "pass");
    ASSERT_EQ(report["reconnections"].size(), 1U);
    expectTheSetHoldsTheReportsWords(report);
}

TEST_F(SetReturn, AnUnpluggedCableCarriesOnOnceThePortIsBack) {
    auto options = simOptions(true, false);
    options.insert(options.end(), {"--wire-fault", "reply:wb-read:3:byte:3:unplug:500"});
    sim_.emplace(options);
    startStation("60");
    meter_->release();
    const json result = awaitRecord(step("result"));
    ASSERT_EQ(station_->wait(60s), 0) << station_->errorOutput();
    EXPECT_EQ(result["verdict"], "pass");
    const json report = tavotest::readJsonFile(report_);
    ASSERT_EQ(report["reconnections"].size(), 1U);
    EXPECT_EQ(report["reconnections"][0]["how"], "port back");
    expectTheSetHoldsTheReportsWords(report);
}

// The third wb-read's reply, and everything after it, is held far longer than the
// station's three attempts at it take: the set is silent at a port that stays.
TEST_F(SetReturn, ASilentSetIsWaitedForAtItsPortAndCarriesOnWhenItAnswers) {
    auto options = simOptions(true, false);
    options.insert(options.end(), {"--wire-fault", "reply:wb-read:3:byte:0:stall:6000"});
    sim_.emplace(options);
    meter_.emplace(folder_ / "held-meter", sim_->meterPort());
    meter_->release();
    station_.emplace(
        TAVO_STATION_PROGRAM,
        std::vector<std::string>{"--port", port_, "--timeout", "300", "--json", "calibrate", recipe_,
                                 "--meter", "sim:" + meter_->path(), "--report", report_, "--no-db"});
    const json lost = awaitRecord(step("lost"));
    EXPECT_THAT(lost["problem"].get<std::string>(), HasSubstr("no complete reply"));
    EXPECT_EQ(lost["wait_s"], 30);
    EXPECT_EQ(awaitRecord(step("back"))["how"], "answered again");
    ASSERT_EQ(station_->wait(60s), 0) << station_->errorOutput();
    const json report = tavotest::readJsonFile(report_);
    EXPECT_EQ(report["verdict"], "pass");
    // The silent attempts are repetitions of the session before the return.
    EXPECT_GE(report["repetitions"], 2);
    expectTheSetHoldsTheReportsWords(report);
}

// Every other wb-read's reply pulls the cable for a moment: each session after a return
// is cut short again, and the sixth going ends the set.
TEST_F(SetReturn, ASetThatKeepsGoingAwayIsFailedAfterFiveReturns) {
    auto options = simOptions(true, false);
    for (int reply = 2; reply <= 12; reply += 2)
        options.insert(options.end(),
                       {"--wire-fault", "reply:wb-read:" + std::to_string(reply) + ":byte:3:unplug:100"});
    sim_.emplace(options);
    startStation("60");
    meter_->release();
    const json result = awaitRecord(step("result"));
    EXPECT_EQ(station_->wait(60s), 4);
    EXPECT_EQ(result["failure_kind"], "wire");
    EXPECT_THAT(result["problem"].get<std::string>(), HasSubstr("went away 6 times"));
    EXPECT_EQ(std::count_if(records_.begin(), records_.end(), step("back")), 5);
    EXPECT_EQ(tavotest::readJsonFile(report_)["reconnections"].size(), 5U);
}

TEST_F(SetReturn, ASetThatNeverComesBackFailsOnTheWireAfterTheWait) {
    sim_.emplace(simOptions(true, false));
    startStation("1");
    const auto lostAt = std::chrono::steady_clock::now();
    killTheSetMidRun();
    const json result = awaitRecord(step("result"));
    // The port failed: the hang-up ended the set.
    EXPECT_EQ(station_->wait(60s), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - lostAt, 1s);
    EXPECT_EQ(result["status"], "port-failure");
    EXPECT_EQ(result["failure_kind"], "wire");
    EXPECT_THAT(result["problem"].get<std::string>(), HasSubstr("waited 1 s for the set to come back"));
    const json report = tavotest::readJsonFile(report_);
    // The panel was never judged: the wire ended the run first.
    EXPECT_EQ(report["verdict"], "incomplete");
    EXPECT_EQ(report["failure_kind"], "wire");
    EXPECT_TRUE(report["reconnections"].empty());
    // Not the meter's fault: it went with the set.
    EXPECT_THAT(report["failure"].get<std::string>(), testing::Not(HasSubstr("meter")));
}

TEST_F(SetReturn, AStopSignalEndsTheWaitAtOnceAsIncomplete) {
    sim_.emplace(simOptions(true, false));
    // A wait no test outlasts: only the signal can end it.
    startStation("3600");
    killTheSetMidRun();
    station_->signal(SIGTERM);
    EXPECT_EQ(station_->wait(60s), 128 + SIGTERM);
    const json result = awaitRecord(step("result"));
    EXPECT_EQ(result["status"], "interrupted");
    EXPECT_FALSE(result.contains("failure_kind"));
    const json report = tavotest::readJsonFile(report_);
    EXPECT_THAT(report["failure"].get<std::string>(), HasSubstr("stopped while waiting for the set"));
    ASSERT_FALSE(report["colour_temperatures"].empty());
    EXPECT_EQ(report["colour_temperatures"].back()["verdict"], "incomplete");
}

}  // namespace
