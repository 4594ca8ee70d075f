// tavo-station calibrate against the console in this process on the stand-in host:
// a pass with a meter that sees the panel, fails that still write the report (a meter
// that cannot follow the words, a meter that fails, a set that stays locked), the exit
// statuses, and the usage errors that stop it before anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConsoleSet.h"
#include "HostPanelMeter.h"
#include "JsonLog.h"
#include "JsonRecords.h"
#include "LineBoard.h"
#include "Recipe.h"
#include "ResultsRecorder.h"
#include "RunIdentity.h"
#include "SerialPort.h"
#include "SetCalibration.h"
#include "SetRecord.h"
#include "Station.h"
#include "StationPeer.h"
#include "StationRun.h"
#include "StationSecrets.h"
#include "TavoSecretConfig.h"

namespace {

using nlohmann::json;
using stationtest::ConsoleSet;
using stationtest::HostPanelMeter;
using testing::HasSubstr;
using testing::Not;

const std::string recipeText = R"({
  "reference_source": 3,
  "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20},
  "max_reads": 20,
  "colour_temperatures": [
    {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}},
    {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}
  ]
})";

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

json readJson(const std::string& path) { return tavotest::readJsonFile(path); }

std::vector<json> records(const std::string& text) { return tavotest::jsonRecords(text); }

class CalibrateOnConsole : public testing::Test {
protected:
    std::string file(const std::string& name) const { return set.folder() + "/" + name; }

    ConsoleSet set;
    const std::string recipe = writeFile(file("recipe.json"), recipeText);
    const std::string report = file("report.json");
};

// A plot that cannot be written (its folder is a file) is the run's problem, not the
// panel's: the board, the report and the store all say pass, each naming the plot
// beside it, and the run's status is 1.
TEST_F(CalibrateOnConsole, APlotNotWrittenLeavesThePassOnTheBoardInTheReportAndInTheStore) {
    const Recipe parsed = Recipe::load(recipe);
    const StationSecrets secrets = StationSecrets::fromBuild();
    SerialPort port(set.port(), 115200);
    std::ostringstream ignored;
    Station station(port, secrets, {}, ignored);
    HostPanelMeter meter;
    const std::string url = "sqlite:" + file("results.db");
    std::ostringstream warnings;
    const RunIdentity run(parsed, "L1", "1");
    const RunIdentity::Meter described = RunIdentity::meterOf("sim:meter", parsed);
    const std::string plot = recipe + "/plot.svg";
    SetCalibration::Ending ending;
    {
        ResultsRecorder recorder(url, warnings, set.folder(), "");
        SetRecord record(run, recorder, {"A1", "", set.port(), described});
        recorder.beginRun(run.record(described));
        record.start();
        SetCalibration calibration(station, secrets, parsed, meter, meter);
        ending = calibration.run({report, plot, &record});
        ASSERT_EQ(recorder.endRun(run.uuid(), "2027-01-04T12:00:00.000Z", std::chrono::minutes(1)), 0U)
            << warnings.str();
    }
    ASSERT_TRUE(ending.result.passed) << ending.result.failure;
    ASSERT_EQ(ending.problems.size(), 1U);
    EXPECT_THAT(ending.problems[0], HasSubstr(plot));
    EXPECT_EQ(ending.exitStatus(), 1);

    std::ostringstream shown;
    LineBoard board(shown, {"A1"}, parsed, false);
    board.finished(0, ending, report);
    const LineBoard::SetView view = board.snapshot().at(0);
    EXPECT_EQ(view.state, "pass");
    EXPECT_THAT(view.failure, HasSubstr(plot));
    EXPECT_THAT(shown.str(), HasSubstr("A1: verdict: pass\n"));
    EXPECT_THAT(shown.str(), HasSubstr("A1: not written (status 1): "));

    const json written = readJson(report);
    EXPECT_EQ(written["verdict"], "pass");
    ASSERT_EQ(written["problems"].size(), 1U);
    EXPECT_THAT(written["problems"][0].get<std::string>(), HasSubstr(plot));

    const auto store = openResultsStore(url, StoreOpening::ExistingOnly);
    const std::vector<SetRow> stored = store->sets({});
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].verdict, "pass");
    EXPECT_THAT(stored[0].failure, HasSubstr(plot));
    EXPECT_EQ(store->report(run.uuid(), "A1").value()["problems"], written["problems"]);
    SetQuery passed;
    passed.verdict = "pass";
    EXPECT_EQ(store->sets(passed).size(), 1U);
}

// The core with a meter that sees the stand-in's screen: every colour temperature
// passes on the set's own light, the words land in the host's store on the reference
// source and its copy, and each record says what happened.
TEST_F(CalibrateOnConsole, PassesWhenTheMeterSeesThePanel) {
    const Recipe parsed = Recipe::load(recipe);
    const StationSecrets secrets = StationSecrets::fromBuild();
    SerialPort port(set.port(), 115200);
    std::ostringstream ignored;
    Station station(port, secrets, {}, ignored);
    HostPanelMeter meter;
    std::ostringstream out;
    JsonLog log(out);
    SetCalibration calibration(station, secrets, parsed, meter, meter);
    calibration.record(log, "A1");
    unsigned shown = 0;
    calibration.onReading([&](const CalibrationReading&) { ++shown; });

    const auto started = std::chrono::steady_clock::now();
    const SetCalibration::Ending ending = calibration.run({report, file("plot.svg")});
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    ASSERT_EQ(ending.exitStatus(), 0) << ending.result.failure;
    ASSERT_EQ(ending.result.temperatures.size(), 2u);
    unsigned reads = 0;
    for (const TemperatureResult& temperature : ending.result.temperatures) {
        EXPECT_TRUE(temperature.passed) << temperature.reason;
        EXPECT_LE(temperature.reads, parsed.maxReads);
        EXPECT_EQ(HostPanelMeter::storedWords(3, temperature.choice), temperature.words);
        EXPECT_EQ(HostPanelMeter::storedWords(0, temperature.choice), temperature.words);
        reads += temperature.reads;
    }
    EXPECT_EQ(ending.result.copies.size(), 2u);
    EXPECT_EQ(readJson(report)["verdict"], "pass");
    // A meter that cannot tell its repeatability, and a recipe that does not state it.
    EXPECT_EQ(readJson(report)["meter_noise"]["class"], "colorimeter");
    EXPECT_EQ(readJson(report)["meter_noise"]["source"], "default");
    EXPECT_THAT(readText(file("plot.svg")), HasSubstr("<svg"));

    const std::vector<json> written = records(out.str());
    std::map<std::string, unsigned> steps;
    unsigned copyChecks = 0;
    long long commandTime = 0;
    for (const json& record : written) {
        EXPECT_EQ(record["set"], "A1");
        ++steps[record["step"]];
        if (record["step"] == "reading" && record["copy_check"]) ++copyChecks;
        // The loop's readings and the copy checks apart: one copy each, to source 0.
        if (record["step"] == "temperature") {
            EXPECT_LE(record["reads"], parsed.maxReads);
            EXPECT_EQ(record["copy_checks"], 1);
            EXPECT_EQ(record["words_in_set"], record["words"]);
        }
        if (record["step"] == "command") {
            EXPECT_EQ(record["status"], "done") << record.dump();
            // A round trip through the line and the console's thread is never under a
            // microsecond.
            EXPECT_GT(record["duration_us"].get<long long>(), 0) << record.dump();
            commandTime += record["duration_us"].get<long long>();
        }
    }
    EXPECT_EQ(steps["reading"], reads + 2u);
    EXPECT_EQ(copyChecks, 2u);
    EXPECT_EQ(shown, reads + 2u);
    EXPECT_EQ(steps["temperature"], 2u);
    EXPECT_EQ(steps["copy"], 2u);
    EXPECT_GT(steps["command"], 0u);
    // The commands ran one after another within the run.
    EXPECT_LE(commandTime, took.count());
    EXPECT_EQ(written.front()["command"], "unlock");
    EXPECT_EQ(written.front()["frame"], "a9 fe 0b ** **");
    EXPECT_EQ(written.back()["step"], "result");
    EXPECT_EQ(written.back()["verdict"], "pass");
    EXPECT_EQ(written.back()["exit_status"], 0);
}

// A meter that tells the white from the grey (the pattern command leaves the level in a
// file) but never sees a word change: the loop fails within its readings (spent, or a
// word driven to its bound), status 1, with the report and the table all the same.
TEST_F(CalibrateOnConsole, AMeterBlindToTheWordsFailsAfterItsReadingsWithTheReport) {
    const std::string level = file("level");
    const std::string meter =
        "command:if [ \"$(cat " + level + ")\" = 80 ]; then echo 120 125 140; else echo 8 8.4 9.9; fi";
    const auto run =
        stationtest::runStation({"--port", set.port(), "calibrate", recipe, "--meter", meter, "--pattern",
                                 "command:printf %s >" + level, "--report", report, "--no-db"});

    EXPECT_EQ(run.status, 1) << run.err;
    const json written = readJson(report);
    EXPECT_EQ(written["verdict"], "fail");
    ASSERT_EQ(written["colour_temperatures"].size(), 2u);
    for (const json& temperature : written["colour_temperatures"]) {
        EXPECT_EQ(temperature["verdict"], "fail");
        EXPECT_LE(temperature["reads"], 20);
        EXPECT_EQ(temperature["path"].size(), temperature["reads"]);
        EXPECT_FALSE(temperature["reason"].get<std::string>().empty());
    }
    EXPECT_THAT(run.out, HasSubstr("colour-temp 0  gain    80 %  words 1024 1024 1024 1024 1024 1024"));
    EXPECT_THAT(run.out, HasSubstr("colour-temp 1 (x 0.3127 y 0.3290): fail after "));
    EXPECT_THAT(run.out, HasSubstr("verdict: fail\nreport: " + report + "\n"));
}

// A meter that fails mid-run ends it: status 1 with the meter's reason on standard
// error and in the report, where the colour temperature in progress is incomplete with
// its one reading; nothing had changed, so the set holds its starting words.
TEST_F(CalibrateOnConsole, AFailingSpotreadEndsTheRunWithItsReasonInTheReport) {
    ::setenv("TAVO_SPOTREAD", TAVO_SPOTREAD_STANDIN, 1);
    ::setenv("SPOTREAD_STANDIN_READINGS", "120 125 140;fail", 1);
    const auto run =
        stationtest::runStation({"--port", set.port(), "calibrate", recipe, "--meter", "spotread",
                                 "--pattern", "command:true", "--report", report, "--no-db"});
    ::unsetenv("SPOTREAD_STANDIN_READINGS");
    ::unsetenv("TAVO_SPOTREAD");

    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("calibration failed: "));
    EXPECT_THAT(run.err, HasSubstr("spotread"));
    const json written = readJson(report);
    EXPECT_EQ(written["verdict"], "incomplete");
    EXPECT_THAT(written["failure"].get<std::string>(), HasSubstr("spotread"));
    ASSERT_EQ(written["colour_temperatures"].size(), 1u);
    const json& temperature = written["colour_temperatures"][0];
    EXPECT_EQ(temperature["verdict"], "incomplete");
    EXPECT_EQ(temperature["reads"], 1);
    EXPECT_THAT(temperature["reason"].get<std::string>(), HasSubstr("spotread"));
    EXPECT_EQ(temperature["words_in_set"], json(whitebalance::Words{1024, 1024, 1024, 1024, 1024, 1024}));
    EXPECT_THAT(run.out, HasSubstr("colour-temp 0 (9300 K): incomplete after 1 readings, words "));
    EXPECT_THAT(run.out, HasSubstr("    words now in the set: 1024 1024 1024 1024 1024 1024\n"));
}

// A set that cannot be unlocked (the unlock file holds another set's value) answers the
// unlock as a challenge: status 1, as `unlock` itself, and nothing more is sent.
TEST_F(CalibrateOnConsole, ASetThatStaysLockedIsStatusOneWithTheReport) {
    const std::string unlockFile = writeFile(file("unlock"), std::to_string((TAVO_UNLOCK_VALUE + 1) % 256));
    ::chmod(unlockFile.c_str(), 0600);
    const auto run = stationtest::runStation({"--port", set.port(), "--unlock-file", unlockFile, "--json",
                                              "calibrate", recipe, "--meter", "command:echo 1 1 1",
                                              "--pattern", "command:true", "--report", report, "--no-db"});

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(readJson(report)["failure"].get<std::string>(), HasSubstr("unlock: "));
    const std::vector<json> written = records(run.out);
    ASSERT_EQ(written.size(), 2u) << run.out;
    EXPECT_EQ(written[0]["command"], "unlock");
    EXPECT_EQ(written[0]["status"], "refused");
    EXPECT_THAT(written[0]["problem"].get<std::string>(), HasSubstr("not this set's"));
    EXPECT_EQ(written[1]["step"], "result");
    EXPECT_EQ(written[1]["verdict"], "incomplete");
    EXPECT_EQ(written[1]["exit_status"], 1);
}

struct UsageCase {
    const char* situation;
    std::string recipe;  // the recipe file's text
    std::vector<std::string> options;
    std::string message;  // what standard error must name
};

void PrintTo(const UsageCase& usage, std::ostream* os) { *os << usage.situation; }

class CalibrateUsage : public testing::TestWithParam<UsageCase> {};

// A usage error is found before the port is opened: nothing goes to the set, and no
// report is written for a run that never started.
TEST_P(CalibrateUsage, IsStatusTwoNamingTheFaultAndSendsNothing) {
    const UsageCase& usage = GetParam();
    stationtest::StationPeer peer;
    const std::string recipe = peer.writeFile("recipe.json", usage.recipe);
    const std::string report = peer.folder() + "/report.json";
    std::vector<std::string> arguments = {"--port",   peer.port(), "calibrate", recipe,
                                          "--report", report,      "--no-db"};
    arguments.insert(arguments.end(), usage.options.begin(), usage.options.end());

    const auto run = stationtest::runStation(arguments);

    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(usage.message));
    EXPECT_EQ(peer.leftOver(), "");
    EXPECT_FALSE(std::ifstream(report).good());
}

std::string recipeWith(const std::string& from, const std::string& to) {
    std::string text = recipeText;
    text.replace(text.find(from), from.size(), to);
    return text;
}

const std::vector<std::string> commandMeter = {"--meter", "command:true", "--pattern", "command:true"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrateUsage,
    testing::Values(UsageCase{"max_reads of one", recipeWith("\"max_reads\": 20", "\"max_reads\": 1"),
                              commandMeter, "max_reads: 1 is outside 2..100"},
                    UsageCase{"a colour temperature out of range",
                              recipeWith("\"choice\": 1", "\"choice\": 3"), commandMeter,
                              "colour_temperatures[1].choice"},
                    UsageCase{"no target", recipeWith("\"target\": {\"kelvin\": 9300}, ", ""), commandMeter,
                              "colour_temperatures[0].target: missing"},
                    UsageCase{"not JSON", "{\"reference_source\": 3,", commandMeter, "not valid JSON"},
                    UsageCase{"no meter", recipeText, {}, "--meter is required"},
                    UsageCase{"a meter of no kind",
                              recipeText,
                              {"--meter", "colorimeter"},
                              "--meter 'colorimeter': not a meter"},
                    UsageCase{"a pattern of no kind",
                              recipeText,
                              {"--meter", "command:true", "--pattern", "hdmi"},
                              "--pattern 'hdmi': not a pattern generator"}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.situation))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
