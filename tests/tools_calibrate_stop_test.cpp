// tavo-station calibrate as a process against a simulated set, stopped by a signal
// while the loop is at work: the status tells the signal, nothing more goes to the set
// once it came, and the report lists the colour temperature in progress as incomplete
// with the words the set really holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ChildProcess.h"
#include "JsonRecords.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using namespace std::chrono_literals;

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The words the simulated set holds for source 3, colour temperature 0.
std::string wordsInTheSet(const std::string& port, const tavotest::TempFolder& folder) {
    const std::string script = writeFile(folder / "read.txt", "unlock\nsource 3\ncolour-temp 0\nwb-read\n");
    const auto read = toolstest::run(TAVO_STATION_PROGRAM, {"--port", port, "--json", "run", script});
    EXPECT_EQ(read.status, 0) << read.err;
    const std::vector<json> records = tavotest::jsonRecords(read.out);
    for (const json& record : records) {
        if (record.value("command", "") == "wb-read") return record["result"];
    }
    ADD_FAILURE() << read.out;
    return {};
}

std::string wordsText(const json& words) {
    std::string text;
    for (const json& word : words) text += (text.empty() ? "" : " ") + std::to_string(word.get<int>());
    return text;
}

// The meter's fourth reading sends SIGTERM to the station (the shell's parent) before
// it answers: the loop has then moved the words once, and reads the second level at
// the new words.
TEST(CalibrateStopSignal, EndsWith128PlusNWritesNothingMoreAndReportsTheWordsInTheSet) {
    tavotest::TempFolder folder("tavo-calibrate-stop");
    std::filesystem::create_directories(folder / "set");
    toolstest::SimProcess sim({"--set-dir", folder / "set", "--panel-seed", "3", "--meter-noise", "0"});
    const std::string recipe = writeFile(folder / "recipe.json", R"({"reference_source": 3,
        "copy_to_sources": [0], "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12,
        "colour_temperatures": [
        {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})");
    const std::string level = folder / "level";
    const std::string count = folder / "count";
    const std::string meter = "command:n=$(cat " + count + " 2>/dev/null || echo 0); echo $((n + 1)) >" +
                              count + "; [ $n = 3 ] && kill -TERM $PPID; if [ \"$(cat " + level +
                              ")\" = 80 ]; then echo 120 125 140; else echo 8 8.4 9.9; fi";
    const std::string report = folder / "report.json";
    toolstest::ChildProcess station(
        TAVO_STATION_PROGRAM, {"--port", sim.stationPort(), "--json", "calibrate", recipe, "--meter", meter,
                               "--pattern", "command:printf %s >" + level, "--report", report, "--no-db"});
    ASSERT_EQ(station.wait(20s), 128 + SIGTERM) << station.errorOutput();

    std::vector<json> records;
    while (auto line = station.readLine(100ms)) records.push_back(json::parse(*line));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["step"], "result");
    EXPECT_EQ(records.back()["status"], "interrupted");
    EXPECT_EQ(records.back()["exit_status"], 128 + SIGTERM);
    // Words went to the set before the third reading; after it, not one command.
    unsigned readings = 0;
    unsigned setsBefore = 0;
    for (const json& record : records) {
        if (record["step"] == "reading") ++readings;
        if (record["step"] != "command") continue;
        EXPECT_LT(readings, 3u) << "a command after the signal: " << record.dump();
        if (record["command"].get<std::string>().starts_with("wb-set")) ++setsBefore;
    }
    EXPECT_GT(setsBefore, 0u);

    const json written = tavotest::readJsonFile(report);
    EXPECT_EQ(written["verdict"], "incomplete");
    EXPECT_THAT(written["failure"].get<std::string>(), HasSubstr("signal 15"));
    EXPECT_TRUE(written["copies"].empty());
    ASSERT_EQ(written["colour_temperatures"].size(), 1u);
    const json& temperature = written["colour_temperatures"][0];
    EXPECT_EQ(temperature["verdict"], "incomplete");
    EXPECT_THAT(temperature["reason"].get<std::string>(), HasSubstr("nothing more was written"));
    EXPECT_EQ(temperature["words_in_set"], temperature["words"]);
    EXPECT_NE(wordsText(temperature["words_in_set"]), "1024 1024 1024 1024 1024 1024");
    EXPECT_EQ(wordsInTheSet(sim.stationPort(), folder), wordsText(temperature["words_in_set"]));
}

}  // namespace
