// tavo-station line --continuous as a process against simulated sets that come and go:
// each set a tavo-tv-sim started behind its fixture's station link and stopped to make it
// leave. Two fixtures taking set after set, each set its own report, record and andon
// call; a fixture whose meter or port fails while the other goes on; a set pulled during
// its calibration; a set that is never scanned; a stop in the middle of a set; SIGHUP
// with a fixture added, with a file at fault and with a fixture removed; the fixture keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "AnnouncedPort.h"
#include "ChildProcess.h"
#include "JsonRecords.h"
#include "PtyLine.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::Not;
using toolstest::SimProcess;
using namespace std::chrono_literals;

constexpr int usage = 2;
// Far above what any step takes: a deadline only for a station that is stuck.
constexpr auto stepLimit = 60s;

constexpr const char* recipeText = R"({"reference_source": 3, "copy_to_sources": [0],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";

std::string writeFile(const std::string& path, const std::string& content, bool executable = false) {
    std::ofstream(path, std::ios::binary) << content;
    if (executable) ::chmod(path.c_str(), 0755);
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The station's plain output, every line kept, so that each fixture's lines can be waited
// for in turn however the fixtures' lines interleave.
class StationOutput {
public:
    explicit StationOutput(toolstest::ChildProcess& station) : station_(station) {}

    // Waits until the count-th line that is line (or begins with it, with prefix) has come.
    bool waitFor(const std::string& line, unsigned count = 1, bool prefix = false) {
        const auto deadline = std::chrono::steady_clock::now() + stepLimit;
        for (;;) {
            if (seen(line, prefix) >= count) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            const auto next = station_.readLine(left);
            if (!next) return false;
            lines_.push_back(*next);
        }
    }
    unsigned seen(const std::string& line, bool prefix = false) const {
        return static_cast<unsigned>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
            return prefix ? l.starts_with(line) : l == line;
        }));
    }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        return text;
    }

private:
    toolstest::ChildProcess& station_;
    std::vector<std::string> lines_;
};

class ContinuousLine : public testing::Test {
protected:
    // A fixture: its station link, its set folder, and what its andon was told.
    struct Place {
        std::string link;
        std::string setDir;
        std::string serialFile;
    };

    Place place(const std::string& name) {
        std::filesystem::create_directories(folder / name);
        return {folder / (name + ".tty"), folder / name, folder / (name + ".serial")};
    }

    // The set at the fixture: a new panel each time, its serial ready for the scanner.
    std::unique_ptr<SimProcess> arrive(const Place& at, unsigned seed, const std::string& serial = {}) {
        if (!serial.empty()) writeFile(at.serialFile, serial + "\n");
        return std::make_unique<SimProcess>(
            std::vector<std::string>{"--set-dir", at.setDir, "--station-link", at.link, "--announce-start",
                                     "--panel-seed", std::to_string(seed), "--meter-noise", "0"});
    }

    json fixture(const std::string& name, const Place& at) const {
        return {{"name", name},
                {"port", at.link},
                {"meter", "sim:" + at.setDir + "/meter"},
                {"scanner", "command:cat " + at.serialFile},
                {"scan_timeout", 5},
                {"leave_after", 1},
                {"andon", "command:" + andonScript},
                {"x-rack", 7}};
    }

    std::string lineFile(const std::vector<json>& fixtures) const {
        return writeFile(folder / "line.json", json{{"sets", fixtures}}.dump());
    }

    std::unique_ptr<toolstest::ChildProcess> station(const std::string& file,
                                                     const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{
            "line", file, recipe, "--report-dir", reports, "--db", "sqlite:" + store, "--continuous"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return std::make_unique<toolstest::ChildProcess>(TAVO_STATION_PROGRAM, arguments);
    }

    // The fixture's reports, oldest first.
    std::vector<json> reportsOf(const std::string& name) const {
        std::vector<std::string> paths;
        if (!std::filesystem::is_directory(reports + "/" + name)) return {};
        for (const auto& entry : std::filesystem::directory_iterator(reports + "/" + name))
            paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        std::vector<json> parsed;
        for (const std::string& path : paths) {
            json report = tavotest::readJsonFile(path);
            report["file"] = std::filesystem::path(path).filename().string();
            parsed.push_back(std::move(report));
        }
        return parsed;
    }

    // The andon's calls, one line each: "FIXTURE|SERIAL|VERDICT|REASON|env TAVO_SERIAL".
    std::vector<std::string> andonCalls() const { return linesOf(readText(andonLog)); }

    // The set leaves; the next may come at once, behind the same station link.
    void leave(std::unique_ptr<SimProcess>& set) {
        ASSERT_EQ(set->stop(), 0);
        set.reset();
    }

    tavotest::TempFolder folder{"tavo-continuous"};
    const std::string recipe = writeFile(folder / "recipe.json", recipeText);
    const std::string reports = folder / "reports";
    const std::string store = folder / "results.db";
    const std::string andonLog = folder / "andon.log";
    const std::string andonScript = writeFile(
        folder / "andon.sh",
        "#!/bin/sh\nprintf '%s|%s|%s|%s|env %s\\n' \"$1\" \"$2\" \"$3\" \"$4\" \"$TAVO_SERIAL\" >> " +
            andonLog + "\n",
        true);
};

TEST_F(ContinuousLine, TwoFixturesTakeSetAfterSetEachWithItsOwnReportIdAndAndonCall) {
    const Place one = place("F1"), two = place("F2");
    auto line = station(lineFile({fixture("F1", one), fixture("F2", two)}));
    StationOutput out(*line);
    constexpr unsigned sets = 3;
    for (unsigned k = 1; k <= sets; ++k) {
        // A serial with characters a file name must not carry.
        auto first = arrive(one, k, "SN/" + std::to_string(k) + " a");
        auto second = arrive(two, 10 + k, "TV-" + std::to_string(k));
        ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave", k)) << out.all();
        ASSERT_TRUE(out.waitFor("F2: waiting for the set to leave", k)) << out.all();
        leave(first);
        leave(second);
    }
    EXPECT_EQ(out.seen("F1: result: pass"), sets) << out.all();
    EXPECT_EQ(out.seen("F2: result: pass"), sets) << out.all();
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM);

    const std::vector<json> atOne = reportsOf("F1"), atTwo = reportsOf("F2");
    ASSERT_EQ(atOne.size(), sets);
    ASSERT_EQ(atTwo.size(), sets);
    for (unsigned k = 1; k <= sets; ++k) {
        const json& report = atOne[k - 1];
        EXPECT_EQ(report["verdict"], "pass") << report.dump();
        EXPECT_EQ(report["set"]["name"], "F1");
        EXPECT_EQ(report["set"]["id"], "F1-" + std::to_string(k));
        EXPECT_EQ(report["set"]["serial"], "SN/" + std::to_string(k) + " a");
        EXPECT_THAT(report["file"].get<std::string>(),
                    testing::EndsWith("-SN_" + std::to_string(k) + "_a.json"));
        EXPECT_EQ(atTwo[k - 1]["set"]["id"], "F2-" + std::to_string(k));
    }
    // One run, every set its own record in it.
    EXPECT_EQ(atOne[0]["run"]["uuid"], atTwo[2]["run"]["uuid"]);
    const auto stored =
        toolstest::run(TAVO_STATION_PROGRAM, {"results", "sets", "--db", "sqlite:" + store, "--json"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    for (const char* id : {"F1-1", "F1-2", "F1-3", "F2-1", "F2-2", "F2-3"})
        EXPECT_THAT(stored.out, HasSubstr(id));

    // The reports, in their fixtures' folders, load into another store as they are.
    const auto imported = toolstest::run(
        TAVO_STATION_PROGRAM, {"db", "import", "--db", "sqlite:" + (folder / "again.db"), reports});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.out, HasSubstr("imported 6, skipped 0"));

    const std::vector<std::string> calls = andonCalls();
    ASSERT_EQ(calls.size(), 2 * sets);
    for (unsigned k = 1; k <= sets; ++k) {
        const std::string serial = "SN/" + std::to_string(k) + " a";
        std::string call = "F1|";
        call += serial;
        call += "|pass||env ";
        call += serial;
        EXPECT_THAT(calls, testing::Contains(call));
    }
}

// What each fixture is doing, in /api/line as each set's "state", after the fixtures
// the sets that ended, and the shift's figures.
TEST_F(ContinuousLine, ApiLineShowsEachFixturesState) {
    const Place one = place("F1"), two = place("F2");
    auto line = station(lineFile({fixture("F1", one), fixture("F2", two)}), {"--listen", "127.0.0.1:0"});
    const int port = toolstest::announcedPort(*line, "the line's page: ");
    ASSERT_GE(port, 0) << line->errorOutput();
    StationOutput out(*line);
    auto set = arrive(one, 1, "A1");
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave")) << out.all();
    ASSERT_TRUE(out.waitFor("F2: port gone: ", 1, true)) << out.all();
    httplib::Client client("127.0.0.1", port);
    const httplib::Result shown = client.Get("/api/line");
    ASSERT_TRUE(shown && shown->status == 200);
    const json figures = json::parse(shown->body);
    const json& sets = figures["sets"];
    ASSERT_EQ(sets.size(), 3u) << sets.dump();
    EXPECT_EQ(sets[0]["name"], "F1");
    EXPECT_EQ(sets[0]["state"], "waiting for the set to leave");
    EXPECT_THAT(sets[1]["state"].get<std::string>(), testing::StartsWith("port gone: " + two.link));
    EXPECT_EQ(sets[2]["name"], "F1");
    EXPECT_EQ(sets[2]["verdict"], "pass");
    EXPECT_EQ(sets[2]["serial"], "A1");
    EXPECT_EQ(sets[2]["id"], "F1-1");
    const json& shift = figures["shift"];
    ASSERT_EQ(shift["fixtures"].size(), 2u) << shift.dump();
    EXPECT_EQ(shift["fixtures"][0]["name"], "F1");
    EXPECT_GT(shift["fixtures"][0]["utilisation"].get<double>(), 0) << shift.dump();
    EXPECT_EQ(shift["fixtures"][1]["utilisation"], 0.0) << shift.dump();
    EXPECT_EQ(shift["first_pass_yield"]["last_8_hours"], 1.0);
    EXPECT_TRUE(shift["failure_kinds"].empty());
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM);
}

// F2 has no port yet, then a set whose meter will not open: F1 takes its sets all the
// while, F2 shows its fault and tries again, and once its port comes F2 takes a set too.
TEST_F(ContinuousLine, OneFixturesPortAndMeterFailWhileTheOtherGoesOn) {
    const Place one = place("F1"), two = place("F2");
    json broken = fixture("F2", two);
    broken["meter"] = "sim:" + (folder / "no-meter");
    auto line = station(lineFile({fixture("F1", one), broken}));
    StationOutput out(*line);
    ASSERT_TRUE(out.waitFor("F2: port gone: " + two.link + ": cannot open", 1, true)) << out.all();
    for (unsigned k = 1; k <= 2; ++k) {
        auto set = arrive(one, k, "A" + std::to_string(k));
        ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave", k)) << out.all();
        leave(set);
    }
    auto stuck = arrive(two, 7, "B1");
    // The meter is tried again after a pause that grows.
    ASSERT_TRUE(out.waitFor("F2: meter fault: ", 1, true)) << out.all();
    auto set = arrive(one, 3, "A3");
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave", 3)) << out.all();
    EXPECT_THAT(out.all(), HasSubstr("; again in 1 s\n"));
    ASSERT_TRUE(out.waitFor("F2: meter fault: ", 2, true)) << out.all();
    EXPECT_THAT(out.all(), HasSubstr("; again in 2 s\n"));
    // The set goes: its calibration ends on the meter, reported.
    leave(stuck);
    // Its panel was never judged: incomplete.
    ASSERT_TRUE(out.waitFor("F2: result: incomplete: ", 1, true)) << out.all();
    line->signal(SIGINT);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGINT);
    EXPECT_EQ(out.seen("F1: result: pass"), 3u) << out.all();
    const std::vector<json> atTwo = reportsOf("F2");
    ASSERT_EQ(atTwo.size(), 1u);
    EXPECT_EQ(atTwo[0]["verdict"], "incomplete");
    EXPECT_THAT(atTwo[0]["failure"].get<std::string>(), HasSubstr("no-meter"));
    EXPECT_EQ(atTwo[0]["failure_kind"], "meter");
    EXPECT_EQ(reportsOf("F1").size(), 3u);
}

// A meter that holds its first reading until the test lets it go, so that the set is
// certainly in its calibration when the test acts.
class HeldCalibration : public ContinuousLine {
protected:
    json heldFixture(const Place& at) const {
        json entry = fixture("F1", at);
        entry["meter"] = "command:" + heldMeter;
        entry["pattern"] = "command:true";
        return entry;
    }
    void awaitReading() const {
        const auto deadline = std::chrono::steady_clock::now() + stepLimit;
        while (!std::filesystem::exists(reading) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(std::filesystem::exists(reading));
    }
    void release() const { writeFile(go, ""); }

    const std::string reading = folder / "reading";
    const std::string go = folder / "go";
    const std::string heldMeter = writeFile(
        folder / "meter.sh",
        "#!/bin/sh\ntouch " + reading + "\nwhile [ ! -e " + go + " ]; do sleep 0.02; done\necho 95 100 108\n",
        true);
};

TEST_F(HeldCalibration, ASetPulledDuringItsCalibrationEndsIncompleteAsSetLeft) {
    const Place one = place("F1");
    auto line = station(lineFile({heldFixture(one)}));
    StationOutput out(*line);
    auto set = arrive(one, 1, "P1");
    awaitReading();
    leave(set);
    release();
    ASSERT_TRUE(out.waitFor("F1: result: incomplete: the set left before its result", 1, true)) << out.all();
    // Its andon told, the fixture finds the port gone with the set.
    ASSERT_TRUE(out.waitFor("F1: port gone: ", out.seen("F1: port gone: ", true) + 1, true)) << out.all();
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM);
    EXPECT_THAT(out.all(), Not(HasSubstr("on the wire")));
    const std::vector<json> written = reportsOf("F1");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["verdict"], "incomplete");
    EXPECT_EQ(written[0]["failure_kind"], "set-left");
    EXPECT_EQ(written[0]["set"]["serial"], "P1");
    // The words it holds as far as it acknowledged them.
    ASSERT_EQ(written[0]["colour_temperatures"].size(), 1u);
    EXPECT_TRUE(written[0]["colour_temperatures"][0].contains("words_in_set")) << written[0].dump();
    const std::vector<std::string> calls = andonCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0], testing::StartsWith("F1|P1|incomplete|the set left before its result"));
    // As db import takes its report.
    const auto imported = toolstest::run(
        TAVO_STATION_PROGRAM, {"db", "import", "--db", "sqlite:" + (folder / "again.db"), reports});
    EXPECT_EQ(imported.status, 0) << imported.out << imported.err;
}

TEST_F(HeldCalibration, AStopInTheMiddleOfASetWritesItsReportAndEndsTheLine) {
    const Place one = place("F1");
    auto line = station(lineFile({heldFixture(one)}));
    StationOutput out(*line);
    auto set = arrive(one, 1, "S1");
    awaitReading();
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM) << line->errorOutput();
    const std::vector<json> written = reportsOf("F1");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["verdict"], "incomplete");
    EXPECT_FALSE(written[0].value("failure", "").empty()) << written[0].dump();
    EXPECT_EQ(written[0]["colour_temperatures"][0]["verdict"], "incomplete");
    // Stopped, not pulled: the set is still there.
    EXPECT_FALSE(written[0].contains("failure_kind")) << written[0].dump();
    // The set's port was put back: another session opens it at once.
    const auto probe = toolstest::run(TAVO_STATION_PROGRAM, {"--port", one.link, "ping"});
    EXPECT_EQ(probe.status, 0) << probe.err;
}

// The scanner a serial port: a scan sent before the set arrives is its serial; a set with
// no scan within scan_timeout is calibrated without one, and its report says why.
TEST_F(ContinuousLine, AScannerPortGivesTheSerialAndASetNeverScannedIsMarked) {
    const Place one = place("F1");
    tavotest::PtyLine scanner(folder / "scanner");
    json entry = fixture("F1", one);
    entry["scanner"] = scanner.devicePath();
    entry["scan_timeout"] = 0.5;
    auto line = station(lineFile({entry}));
    StationOutput out(*line);
    scanner.send("OLD-SCAN\r\nSN 7/b\r\n");
    auto set = arrive(one, 1);
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave", 1)) << out.all();
    leave(set);
    set = arrive(one, 2);
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave", 2)) << out.all();
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM);
    const std::vector<json> written = reportsOf("F1");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]["set"]["serial"], "SN 7/b");
    EXPECT_THAT(written[0]["file"].get<std::string>(), testing::EndsWith("-SN_7_b.json"));
    EXPECT_FALSE(written[1]["set"].contains("serial")) << written[1].dump();
    EXPECT_EQ(written[1]["set"]["no_serial"], "no scan within 0.5 s");
    EXPECT_THAT(written[1]["file"].get<std::string>(), testing::EndsWith("-no-serial.json"));
    EXPECT_EQ(written[1]["verdict"], "pass");
    EXPECT_THAT(out.all(), HasSubstr("F1: calibrating (no serial)\n"));
}

// A scan that is no serial (a control character in it) is none, and the report says why.
TEST_F(ContinuousLine, AScanThatIsNoSerialIsNone) {
    const Place one = place("F1");
    auto line = station(lineFile({fixture("F1", one)}));
    StationOutput out(*line);
    auto set = arrive(one, 1, "SN\x1b[2J1");
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave")) << out.all();
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM);
    const std::vector<json> written = reportsOf("F1");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FALSE(written[0]["set"].contains("serial"));
    EXPECT_THAT(written[0]["set"]["no_serial"].get<std::string>(),
                testing::StartsWith("the scanner sent no serial: "));
    EXPECT_THAT(written[0]["file"].get<std::string>(), testing::EndsWith("-no-serial.json"));
}

// An andon that never ends is killed, and said to be; the fixture goes on with its set.
TEST_F(ContinuousLine, AnAndonThatHangsIsKilledAfterFiveSeconds) {
    const Place one = place("F1");
    json entry = fixture("F1", one);
    entry["andon"] = "command:" + writeFile(folder / "hang.sh", "#!/bin/sh\nexec sleep 600\n", true);
    auto line = station(lineFile({entry}));
    StationOutput out(*line);
    auto set = arrive(one, 1, "H1");
    ASSERT_TRUE(out.waitFor("F1: result: pass (the andon was killed after 5 s)")) << out.all();
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave")) << out.all();
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM);
}

// Waits until the station's standard error holds text.
bool errorHolds(toolstest::ChildProcess& station, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + stepLimit;
    while (station.errorOutput().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST_F(ContinuousLine, SighupStartsAnAddedFixtureKeepsTheFixturesOverABadFileAndStopsARemovedOne) {
    const Place one = place("F1"), two = place("F2");
    auto line = station(lineFile({fixture("F1", one)}));
    StationOutput out(*line);
    auto first = arrive(one, 1, "A1");
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave", 1)) << out.all();
    lineFile({fixture("F1", one), fixture("F2", two)});
    line->signal(SIGHUP);
    ASSERT_TRUE(errorHolds(*line, "the line file read again: 1 fixture started, 0 stopping"))
        << line->errorOutput();
    auto second = arrive(two, 2, "B1");
    ASSERT_TRUE(out.waitFor("F2: waiting for the set to leave", 1)) << out.all();

    json typo = fixture("F1", one);
    typo["scaner"] = "typo";
    lineFile({typo, fixture("F2", two)});
    line->signal(SIGHUP);
    ASSERT_TRUE(errorHolds(*line, "the line file was not read again")) << line->errorOutput();
    EXPECT_THAT(line->errorOutput(), HasSubstr("scaner"));
    // Both fixtures go on.
    leave(first);
    leave(second);
    first = arrive(one, 3, "A2");
    second = arrive(two, 4, "B2");
    ASSERT_TRUE(out.waitFor("F1: waiting for the set to leave", 2)) << out.all();
    ASSERT_TRUE(out.waitFor("F2: waiting for the set to leave", 2)) << out.all();

    lineFile({fixture("F2", two)});
    line->signal(SIGHUP);
    ASSERT_TRUE(out.waitFor("F1: stopped")) << out.all();
    EXPECT_EQ(out.seen("F2: stopped"), 0u);
    line->signal(SIGTERM);
    EXPECT_EQ(line->wait(stepLimit), 128 + SIGTERM);
    EXPECT_EQ(reportsOf("F1").size(), 2u);
    EXPECT_EQ(reportsOf("F2").size(), 2u);
    EXPECT_EQ(reportsOf("F2")[1]["set"]["id"], "F2-2");
}

struct KeyCase {
    json entry;  // merged into a good fixture
    std::string message;
};

class FixtureKeys : public ContinuousLine, public testing::WithParamInterface<KeyCase> {};

TEST_P(FixtureKeys, AFixtureKeyAtFaultIsAUsageErrorNamingIt) {
    json entry = fixture("F1", place("F1"));
    entry.update(GetParam().entry);
    const auto result = toolstest::run(
        TAVO_STATION_PROGRAM,
        {"line", lineFile({entry}), recipe, "--report-dir", reports, "--no-db", "--continuous"});
    EXPECT_EQ(result.status, usage) << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FixtureKeys,
    testing::Values(KeyCase{{{"scaner", "/dev/ttyACM0"}}, "sets[0].scaner: not a fixture's key"},
                    KeyCase{{{"serial", "S1"}}, "sets[0].serial: not a fixture's key"},
                    KeyCase{{{"scan_timeout", "ten"}}, "sets[0].scan_timeout: must be a number"},
                    KeyCase{{{"leave_after", 0}}, "sets[0].leave_after: must be from 0.1 to 3600"},
                    KeyCase{{{"scanner_baud", 1234}}, "sets[0].scanner_baud: must be a speed"},
                    KeyCase{{{"andon", "lamp on"}}, "sets[0].andon: \"lamp on\" is not command:CMD"}));

// The same keys mean nothing to a batch line, which takes more keys as it always has.
TEST_F(ContinuousLine, ABatchLineIgnoresAFixturesKeys) {
    const Place one = place("F1");
    auto set = arrive(one, 1);
    json entry = fixture("F1", one);
    entry["scaner"] = "typo";
    const auto result = toolstest::run(
        TAVO_STATION_PROGRAM, {"line", lineFile({entry}), recipe, "--report-dir", reports, "--no-db"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(reports + "/F1.json"));
    EXPECT_TRUE(andonCalls().empty());
}

}  // namespace
