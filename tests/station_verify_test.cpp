// tavo-station calibrate --verify against the console in this process: it judges the
// words the set holds by the calibration's verdict and sends no direct set, neither on
// the reference source nor on a copy source; its report and table say it verified.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "ConsoleSet.h"
#include "HostPanelMeter.h"
#include "JsonLog.h"
#include "JsonRecords.h"
#include "Recipe.h"
#include "SerialPort.h"
#include "SetCalibration.h"
#include "Station.h"
#include "StationRun.h"
#include "StationSecrets.h"

namespace {

using nlohmann::json;
using stationtest::ConsoleSet;
using stationtest::HostPanelMeter;
using testing::HasSubstr;

const std::string recipeText = R"({
  "reference_source": 3,
  "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20},
  "max_reads": 12,
  "colour_temperatures": [
    {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}},
    {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}
  ]
})";

class VerifyOnConsole : public testing::Test {
protected:
    std::string file(const std::string& name) const { return set.folder() + "/" + name; }

    // One set's run over a session of its own, its records in log.
    SetCalibration::Ending run(CalibrationMode mode, const std::string& report, std::ostream& log) {
        SerialPort port(set.port(), 115200);
        std::ostringstream ignored;
        Station station(port, secrets, {}, ignored);
        JsonLog records(log);
        SetCalibration calibration(station, secrets, recipe, meter, meter);
        calibration.record(records, "A1");
        calibration.setMode(mode);
        return calibration.run({report, ""});
    }

    ConsoleSet set;
    const StationSecrets secrets = StationSecrets::fromBuild();
    const Recipe recipe = Recipe::load([this] {
        std::ofstream(file("recipe.json")) << recipeText;
        return file("recipe.json");
    }());
    HostPanelMeter meter;
};

// Every command the session sent: only the unlock, the selections and reads of the words.
void expectNoWordWritten(const std::string& log) {
    std::set<std::string> sent;
    for (const json& record : tavotest::jsonRecords(log)) {
        if (record["step"] != "command") continue;
        const std::string command = record["command"];
        sent.insert(command.substr(0, command.find(' ')));
    }
    EXPECT_EQ(sent, (std::set<std::string>{"unlock", "source", "colour-temp", "wb-read"})) << log;
}

// After a calibration, a verification passes on the words it left, every reading taken
// at them, and sends no wb-set: the host's store is as the calibration left it.
TEST_F(VerifyOnConsole, PassesOnTheCalibratedWordsWithoutSettingOne) {
    std::ostringstream calibrationLog;
    const SetCalibration::Ending calibrated =
        run(CalibrationMode::Calibrate, file("calibrated.json"), calibrationLog);
    ASSERT_EQ(calibrated.exitStatus(), 0) << calibrated.result.failure;
    EXPECT_EQ(tavotest::readJsonFile(file("calibrated.json"))["mode"], "calibrate");
    const whitebalance::Words reference = HostPanelMeter::storedWords(3, 0);
    const whitebalance::Words copy = HostPanelMeter::storedWords(0, 0);

    std::ostringstream log;
    const SetCalibration::Ending verified = run(CalibrationMode::Verify, file("verified.json"), log);

    EXPECT_EQ(verified.exitStatus(), 0) << verified.result.failure;
    expectNoWordWritten(log.str());
    EXPECT_EQ(HostPanelMeter::storedWords(3, 0), reference);
    EXPECT_EQ(HostPanelMeter::storedWords(0, 0), copy);
    const json report = tavotest::readJsonFile(file("verified.json"));
    EXPECT_EQ(report["mode"], "verify");
    EXPECT_EQ(report["verdict"], "pass");
    ASSERT_EQ(report["copies"].size(), 2u);
    for (const json& temperature : report["colour_temperatures"]) {
        EXPECT_EQ(temperature["verdict"], "pass");
        for (const json& reading : temperature["path"]) EXPECT_EQ(reading["words"], temperature["words"]);
    }
    EXPECT_EQ(tavotest::jsonRecords(log.str()).back()["mode"], "verify");
}

// A fresh set's nominal words miss the targets by far: the command line's --verify
// proves it with one reading of each level, says "not verified", ends with status 1
// and leaves the words as they were.
TEST_F(VerifyOnConsole, TheCommandLineSaysNotVerifiedOnWordsFarOff) {
    const std::string level = file("level");
    const std::string meter =
        "command:if [ \"$(cat " + level + ")\" = 80 ]; then echo 120 125 140; else echo 8 8.4 9.9; fi";
    const whitebalance::Words nominal{1024, 1024, 1024, 1024, 1024, 1024};

    const auto run = stationtest::runStation(
        {"--port", set.port(), "calibrate", file("recipe.json"), "--verify", "--meter", meter, "--pattern",
         "command:printf %s >" + level, "--report", file("report.json"), "--no-db"});

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("colour-temp 0 (9300 K): not verified after 2 readings, words "
                                   "1024 1024 1024 1024 1024 1024\n"));
    EXPECT_THAT(run.out, HasSubstr("verdict: not verified\n"));
    const json report = tavotest::readJsonFile(file("report.json"));
    EXPECT_EQ(report["mode"], "verify");
    EXPECT_EQ(report["verdict"], "fail");
    for (const json& temperature : report["colour_temperatures"]) {
        EXPECT_EQ(temperature["reads"], 2);
        EXPECT_THAT(temperature["reason"].get<std::string>(), HasSubstr("not within tolerance"));
    }
    for (unsigned source : {0u, 3u})
        for (unsigned choice : {0u, 1u}) EXPECT_EQ(HostPanelMeter::storedWords(source, choice), nominal);
}

// Through the spotread stand-in, as a line audits a set: after a calibration, a
// spotread that reads the set's true light at the calibrated words (the white and the
// grey of each colour temperature, then each copy's white) verifies it, status 0, and
// nothing is written.
TEST_F(VerifyOnConsole, TheCommandLineVerifiesThroughSpotread) {
    std::ostringstream calibrationLog;
    ASSERT_EQ(run(CalibrationMode::Calibrate, file("calibrated.json"), calibrationLog).exitStatus(), 0);
    const auto light = [&](unsigned source, unsigned choice, double level) {
        const whitebalance::Xyz xyz = meter.truthAt(source, choice, level);
        char text[100];
        std::snprintf(text, sizeof text, "%.6f %.6f %.6f", xyz.X, xyz.Y, xyz.Z);
        return std::string(text);
    };
    const std::string readings = light(3, 0, 80) + ";" + light(3, 0, 20) + ";" + light(3, 1, 80) + ";" +
                                 light(3, 1, 20) + ";" + light(0, 0, 80) + ";" + light(0, 1, 80);
    json analyser = json::parse(recipeText);
    analyser["meter_noise"] = "analyser";
    std::ofstream(file("analyser.json")) << analyser.dump();
    const whitebalance::Words reference = HostPanelMeter::storedWords(3, 0);

    ::setenv("TAVO_SPOTREAD", TAVO_SPOTREAD_STANDIN, 1);
    ::setenv("SPOTREAD_STANDIN_READINGS", readings.c_str(), 1);
    const auto verified = stationtest::runStation(
        {"--port", set.port(), "calibrate", file("analyser.json"), "--verify", "--meter", "spotread",
         "--pattern", "command:true", "--report", file("report.json"), "--no-db"});
    ::unsetenv("SPOTREAD_STANDIN_READINGS");
    ::unsetenv("TAVO_SPOTREAD");

    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_THAT(verified.out, HasSubstr("verdict: verified\n"));
    const json report = tavotest::readJsonFile(file("report.json"));
    EXPECT_EQ(report["mode"], "verify");
    EXPECT_EQ(report["verdict"], "pass");
    EXPECT_EQ(report["meter_noise"]["source"], "the recipe's meter_noise");
    for (const json& temperature : report["colour_temperatures"]) EXPECT_EQ(temperature["reads"], 2);
    EXPECT_EQ(HostPanelMeter::storedWords(3, 0), reference);
}

}  // namespace
