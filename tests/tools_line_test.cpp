// tavo-station line as a process against three simulated sets, each a tavo-tv-sim of
// its own: a report per set that parses, a meter that cannot follow the words failing
// every set, a set whose port is missing failing alone, the --json records of every
// set, a stop signal that ends every set's wait at once, and, with the simulator's
// meters, every set passing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ChildProcess.h"
#include "JsonRecords.h"
#include "PtyLine.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using toolstest::SimProcess;
using namespace std::chrono_literals;

constexpr int failed = 1;
constexpr std::size_t setCount = 3;

const std::string recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

// A meter that shows the same light whatever the words: no calibration can follow it.
const json blindMeter = {{"meter", "command:echo 95 100 108"}, {"pattern", "command:true"}};

std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

json readJson(const std::string& path) { return tavotest::readJsonFile(path); }

std::vector<json> records(const std::string& text) { return tavotest::jsonRecords(text); }

// A simulated set in a folder of its own, with a panel of its own. Its meter has no
// scatter: these tests are about the line, not about how the loop copes with noise.
std::unique_ptr<SimProcess> simulatedSet(const tavotest::TempFolder& folder, const std::string& name,
                                         unsigned seed) {
    std::filesystem::create_directories(folder / name);
    return std::make_unique<SimProcess>(std::vector<std::string>{"--set-dir", folder / name, "--panel-seed",
                                                                 std::to_string(seed), "--meter-noise", "0"});
}

class ThreeSets : public testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 1; i <= setCount; ++i) {
            names.push_back("A" + std::to_string(i));
            sets.push_back(simulatedSet(folder, names.back(), i));
        }
    }

    // The line file: each set with the equipment the test gives, and a key of a line
    // controller's own beside them.
    std::string lineFile(const std::function<json(std::size_t)>& equipment) {
        json list = json::array();
        for (std::size_t i = 0; i < sets.size(); ++i) {
            json set = {{"name", names[i]}, {"port", sets[i]->stationPort()}, {"rack", i}};
            set.update(equipment(i));
            list.push_back(set);
        }
        return writeFile(folder / "line.json", json{{"sets", list}}.dump());
    }

    toolstest::RunResult line(const std::string& file, std::vector<std::string> options = {}) {
        options.insert(options.end(), {"line", file, recipe, "--report-dir", reports, "--no-db"});
        return toolstest::run(TAVO_STATION_PROGRAM, options, 120s);
    }

    // The line with options of its own after the report folder.
    toolstest::RunResult lineWith(const std::string& file, const std::vector<std::string>& lineOptions) {
        std::vector<std::string> arguments = {"line", file, recipe, "--report-dir", reports, "--no-db"};
        arguments.insert(arguments.end(), lineOptions.begin(), lineOptions.end());
        return toolstest::run(TAVO_STATION_PROGRAM, arguments, 120s);
    }

    json report(const std::string& name) { return readJson(reports + "/" + name + ".json"); }

    tavotest::TempFolder folder{"tavo-line"};
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    const std::string reports = folder / "reports";
    std::vector<std::unique_ptr<SimProcess>> sets;
    std::vector<std::string> names;
};

TEST_F(ThreeSets, AMeterThatCannotFollowTheWordsFailsEverySetAndEachReportSaysWhy) {
    const auto result = line(lineFile([](std::size_t) { return blindMeter; }));
    EXPECT_EQ(result.status, failed) << result.err;
    for (const std::string& name : names) {
        const json written = report(name);
        EXPECT_EQ(written["verdict"], "fail") << name;
        ASSERT_EQ(written["colour_temperatures"].size(), 1u) << name;
        const json& temperature = written["colour_temperatures"][0];
        EXPECT_EQ(temperature["verdict"], "fail") << name;
        EXPECT_FALSE(temperature["reason"].get<std::string>().empty()) << name;
        EXPECT_THAT(result.err, HasSubstr("tavo-station: " + name + ": colour-temp 0: "));
        // Plain lines, each with its set's name in front.
        EXPECT_THAT(result.out, HasSubstr(name + ": colour-temp 0  gain    80 %"));
        EXPECT_THAT(result.out, HasSubstr(name + ": verdict: fail\n"));
    }
}

TEST_F(ThreeSets, ASetWhosePortIsMissingFailsAloneWhileTheOthersFinish) {
    const std::string missing = folder / "ttyUSB9";
    const std::string file = lineFile([&](std::size_t i) {
        json equipment = {{"meter", "sim:" + sets[i]->meterPort()}};
        if (i == 1) equipment["port"] = missing;
        return equipment;
    });
    const auto result = line(file);
    EXPECT_EQ(result.status, failed) << result.err;
    // Its panel was never judged: incomplete, not the panel's fail.
    const json lost = report("A2");
    EXPECT_EQ(lost["verdict"], "incomplete");
    EXPECT_THAT(lost["failure"].get<std::string>(), HasSubstr(missing + ": cannot open: No such file"));
    EXPECT_EQ(lost["failure_kind"], "port");
    for (const char* name : {"A1", "A3"}) {
        const json written = report(name);
        EXPECT_FALSE(written.contains("failure")) << name << ": " << written.dump();
        ASSERT_EQ(written["colour_temperatures"].size(), 1u) << name;
        EXPECT_GE(written["colour_temperatures"][0]["reads"].get<int>(), 2) << name;
        EXPECT_EQ(written["verdict"], "pass") << name << ": " << written.dump();
    }
    // The line's outcome is its output's last line.
    EXPECT_THAT(result.out, testing::EndsWith("\n2 of 3 passed\n"));
}

TEST_F(ThreeSets, JsonRecordsEachParseCarryTheSetsNamesAndAFailingSetsSayWhy) {
    const std::string missing = folder / "ttyUSB9";
    const auto result = line(lineFile([&](std::size_t i) {
                                 json equipment = blindMeter;
                                 if (i == 2) equipment["port"] = missing;
                                 return equipment;
                             }),
                             {"--json"});
    EXPECT_EQ(result.status, failed) << result.err;
    std::map<std::string, std::map<std::string, int>> steps;
    std::map<std::string, json> results;
    std::map<std::string, json> temperatures;
    std::vector<json> parsed;
    ASSERT_NO_THROW(parsed = records(result.out)) << result.out;
    for (const json& record : parsed) {
        const std::string set = record.at("set");
        ++steps[set][record.at("step")];
        if (record["step"] == "result" || record["step"] == "line-result") results[set] = record;
        if (record["step"] == "temperature") temperatures[set] = record;
    }
    for (const char* name : {"A1", "A2"}) {
        EXPECT_GE(steps[name]["command"], 3) << name;
        EXPECT_GE(steps[name]["reading"], 2) << name;
        EXPECT_EQ(steps[name]["result"], 1) << name;
        EXPECT_EQ(results[name]["verdict"], "fail") << name;
        EXPECT_EQ(temperatures[name]["verdict"], "fail") << name;
        EXPECT_FALSE(temperatures[name].value("reason", "").empty()) << name;
    }
    EXPECT_EQ(steps["A3"]["command"], 0);
    EXPECT_EQ(results["A3"]["status"], "port-failure");
    EXPECT_THAT(results["A3"]["problem"].get<std::string>(), HasSubstr(missing + ": cannot open"));
    ASSERT_FALSE(parsed.empty());
    const json& last = parsed.back();
    EXPECT_EQ(last["step"], "line-result");
    EXPECT_EQ(last["set"], "");
    EXPECT_EQ(last["exit_status"], failed);
    EXPECT_EQ(last["passed"], 0);
    EXPECT_EQ(last["failed"], json({"A1", "A2", "A3"}));
}

// A2's wire damages every byte from the set: its unlock's answer stays damaged after the
// repetitions, and the set ends on the wire, named apart from the panels that failed.
TEST_F(ThreeSets, ASetWhoseWireStaysBadIsNamedApartInTheLineResult) {
    std::filesystem::create_directories(folder / "A2-wire");
    sets[1] = std::make_unique<SimProcess>(std::vector<std::string>{"--set-dir", folder / "A2-wire",
                                                                    "--panel-seed", "2", "--meter-noise", "0",
                                                                    "--wire-fault", "from-set:flip:1"});
    const auto result = line(lineFile([&](std::size_t i) {
                                 return json{{"meter", "sim:" + sets[i]->meterPort()}};
                             }),
                             {"--json"});
    EXPECT_EQ(result.status, failed) << result.err;
    EXPECT_EQ(report("A2")["failure_kind"], "wire");
    EXPECT_EQ(report("A2")["verdict"], "incomplete");
    EXPECT_THAT(report("A2")["failure"].get<std::string>(), HasSubstr("unlock: "));
    EXPECT_EQ(report("A2")["repetitions"], 2);
    for (const char* name : {"A1", "A3"}) EXPECT_FALSE(report(name).contains("failure_kind")) << name;
    const std::vector<json> parsed = records(result.out);
    ASSERT_FALSE(parsed.empty());
    for (const json& record : parsed) {
        if (record["step"] != "result" || record["set"] != "A2") continue;
        EXPECT_EQ(record["failure_kind"], "wire");
        EXPECT_EQ(record["verdict"], "incomplete");
        EXPECT_EQ(record["exit_status"], 5);
    }
    const json& last = parsed.back();
    EXPECT_EQ(last["step"], "line-result");
    EXPECT_EQ(last["passed"], 2);
    EXPECT_EQ(last["failed"], json::array());
    EXPECT_EQ(last["wire_failed"], json({"A2"}));
}

TEST_F(ThreeSets, WithTheSimulatorsMetersEverySetPasses) {
    const auto result = line(lineFile([&](std::size_t i) {
                                 return json{{"meter", "sim:" + sets[i]->meterPort()}};
                             }),
                             {"--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& name : names) {
        const json written = report(name);
        EXPECT_EQ(written["verdict"], "pass") << name << ": " << written.dump();
        EXPECT_EQ(written["copies"].size(), 1u) << name;
    }
    EXPECT_EQ(records(result.out).back()["passed"], setCount);
}

// With --learn, the sets that pass teach the file, and the next line's sets start from
// its guess: their first reading is the grey at the learnt words, not the white at their
// own. The sets of one line start together, so none learns from another of the same run.
TEST_F(ThreeSets, ALineTeachesItsLearnFileAndTheNextLineStartsFromIt) {
    const std::string file = lineFile([&](std::size_t i) {
        return json{{"meter", "sim:" + sets[i]->meterPort()}};
    });
    const std::string learn = folder / "learn.json";
    for (const char* firstLevel : {"gain", "offset"}) {
        SCOPED_TRACE(firstLevel);
        const auto result = lineWith(file, {"--learn", learn});
        ASSERT_EQ(result.status, 0) << result.err;
        for (const std::string& name : names) {
            const json written = report(name);
            EXPECT_EQ(written["verdict"], "pass") << name;
            EXPECT_EQ(written["colour_temperatures"][0]["path"][0]["level"], firstLevel) << name;
        }
    }
    const auto shown = toolstest::run(TAVO_STATION_PROGRAM, {"learn", "show", learn});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr(": " + std::to_string(2 * setCount) + " sets"));
}

// With --measure-repeatability, the verdicts count on a measured figure. The sets on the
// same kind of meter share what is measured: each that measured read five readings of
// each level for it, and each figure pools the readings of the sets that had measured
// by then, at least its own or another's.
TEST_F(ThreeSets, ALineMeasuresTheRepeatabilityOnceForEachSetThatStartsBeforeAFigure) {
    const auto result = lineWith(lineFile([&](std::size_t i) {
                                     return json{{"meter", "sim:" + sets[i]->meterPort()}};
                                 }),
                                 {"--measure-repeatability"});
    ASSERT_EQ(result.status, 0) << result.err;
    unsigned measuring = 0;
    for (const std::string& name : names) {
        const json written = report(name);
        EXPECT_EQ(written["verdict"], "pass") << name;
        EXPECT_EQ(written["meter_noise"]["source"], "measured") << name;
        const unsigned own = written["colour_temperatures"][0]["repeatability_reads"];
        EXPECT_TRUE(own == 0 || own == 10) << name << ": " << own;
        measuring += own == 10 ? 1 : 0;
        const unsigned pooled = written["meter_noise"]["readings"];
        EXPECT_GE(pooled, std::max(own, 10u)) << name;
        EXPECT_EQ(pooled % 10, 0u) << name;
    }
    EXPECT_GE(measuring, 1u);
    for (const std::string& name : names)
        EXPECT_LE(report(name)["meter_noise"]["readings"], 10 * measuring) << name;
}

// A meter's retry is shown as the set's own line: a person sees which set's meter
// misread, and the set goes on.
TEST_F(ThreeSets, AMetersRetryIsShownWithItsSetsName) {
    ::setenv("TAVO_SPOTREAD", TAVO_SPOTREAD_STANDIN, 1);
    ::setenv("SPOTREAD_STANDIN_READINGS", "fail;95 100 108", 1);
    const auto result = line(lineFile([](std::size_t i) {
        return i == 0 ? json{{"meter", "spotread"}, {"pattern", "command:true"}} : blindMeter;
    }));
    ::unsetenv("SPOTREAD_STANDIN_READINGS");
    ::unsetenv("TAVO_SPOTREAD");
    EXPECT_THAT(result.out, HasSubstr("A1: spotread (" TAVO_SPOTREAD_STANDIN "): retrying (2 of 3)"));
    EXPECT_THAT(result.out, HasSubstr("A1: colour-temp 0  gain    80 %"));
    EXPECT_THAT(result.out, testing::Not(HasSubstr("A2: spotread")));
}

// Three sets that never answer, each waited on with a long timeout: one stop signal
// ends every set's wait at once, not at its timeout; each report tells it, and each
// port is left as it was found.
TEST(LineSignal, OneStopSignalEndsEverySetsWaitWritesTheReportsAndRestoresThePorts) {
    tavotest::TempFolder folder("tavo-line");
    std::vector<std::unique_ptr<tavotest::PtyLine>> lines;
    std::vector<termios> before;
    json sets = json::array();
    for (std::size_t i = 1; i <= setCount; ++i) {
        lines.push_back(std::make_unique<tavotest::PtyLine>(folder / ("tty" + std::to_string(i))));
        termios cooked = lines.back()->attributes();
        cooked.c_lflag |= ICANON | ECHO;
        lines.back()->setAttributes(cooked);
        before.push_back(lines.back()->attributes());
        json set = blindMeter;
        set.update({{"name", "A" + std::to_string(i)}, {"port", lines.back()->devicePath()}});
        sets.push_back(set);
    }
    const std::string file = writeFile(folder / "line.json", json{{"sets", sets}}.dump());
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    toolstest::ChildProcess station(TAVO_STATION_PROGRAM, {"--timeout", "60000", "line", file, recipe,
                                                           "--report-dir", folder / "reports", "--no-db"});
    // Each set's unlock frame has gone out: every set's thread waits for its reply.
    for (auto& line : lines) ASSERT_EQ(line->receive(5, 5s).size(), 5u) << station.errorOutput();
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait(5s), 128 + SIGTERM);
    for (std::size_t i = 0; i < setCount; ++i) {
        const json written = readJson(folder / ("reports/A" + std::to_string(i + 1) + ".json"));
        EXPECT_EQ(written["verdict"], "incomplete");
        EXPECT_THAT(written["failure"].get<std::string>(), HasSubstr("unlock: "));
        const termios after = lines[i]->attributes();
        EXPECT_EQ(after.c_lflag, before[i].c_lflag) << i;
        EXPECT_EQ(after.c_iflag, before[i].c_iflag) << i;
    }
}

}  // namespace
