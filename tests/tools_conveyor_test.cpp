// tavo-tv-sims --conveyor as a process: fixtures that show set after set to a small
// station of the test's own, which waits for each set's start line, reads its serial
// from the scanner, works on it over the port and the meter and releases it with the
// andon the line file gives; the paced line; each fault a set can have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"
#include "MeterLine.h"
#include "PtyLine.h"
#include "SerialPeer.h"
#include "TavoSecretConfig.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using tavotest::frame;
using testing::HasSubstr;
using toolstest::ChildProcess;
using toolstest::SerialPeer;
using namespace std::chrono_literals;

constexpr std::uint8_t unlockValue = TAVO_UNLOCK_VALUE;
constexpr std::string_view startLine = "cus uart debug test loop start\n";
// What a fresh set reads back after its red gain was stepped once from 1024.
constexpr std::string_view steppedWords = "1040 1024 1024 1024 1024 1024 \nACK\n";
// Far above the time a set takes to boot or leave, even under the sanitizers.
constexpr auto patience = 60s;

std::string whatKeepsSetsFromRunning() {
    const std::vector<std::string> emulator TAVO_TOOL_LAUNCHER;
    return emulator.empty() ? "" : "the conveyor's children cannot run under the build's emulator";
}

// One line from a serial device, its line end kept; what came when the device hung up
// or the limit passed first.
std::string lineFrom(SerialPeer& device) {
    std::string line;
    while (!line.ends_with('\n')) {
        const std::string byte = device.receive(1, patience);
        if (byte.empty()) break;
        line += byte;
    }
    return line;
}

// A conveyor of this build in a folder of the test's own, its lines kept as they come
// so that a test holds on one fixture's line while the other fixtures go on.
class ConveyorRun {
public:
    explicit ConveyorRun(const std::vector<std::string>& options)
        : conveyor(TAVO_TV_SIMS_PROGRAM, argumentsWith(options)) {}

    // True once the line has come (now or earlier).
    bool saw(const std::string& line, std::chrono::milliseconds limit = patience) {
        return firstLine([&line](const std::string& seen) { return seen == line; }, limit).has_value();
    }

    // The first line that starts with prefix, without it; empty when none came.
    std::string after(const std::string& prefix, std::chrono::milliseconds limit = patience) {
        const auto line =
            firstLine([&prefix](const std::string& seen) { return seen.starts_with(prefix); }, limit);
        return line ? line->substr(prefix.size()) : std::string();
    }

    nlohmann::json fixture(unsigned number) {
        std::ifstream file(lineFile);
        return nlohmann::json::parse(file).at("sets").at(number - 1);
    }

    const tavotest::TempFolder folder{"tavo-conveyor-test"};
    const std::string lineFile = folder / "line.json";
    ChildProcess conveyor;
    std::vector<std::string> lines;

private:
    std::vector<std::string> argumentsWith(const std::vector<std::string>& options) const {
        std::vector<std::string> arguments{options.front(), "--conveyor",  "--dir",
                                           folder.path(),   "--line-file", lineFile};
        arguments.insert(arguments.end(), options.begin() + 1, options.end());
        return arguments;
    }

    std::optional<std::string> firstLine(const std::function<bool(const std::string&)>& wanted,
                                         std::chrono::milliseconds limit) {
        for (std::size_t next = 0;; ++next) {
            if (next == lines.size()) {
                const auto line = conveyor.readLine(limit);
                if (!line) return std::nullopt;
                lines.push_back(*line);
            }
            if (wanted(lines[next])) return lines[next];
        }
    }
};

// Runs the fixture's andon as the station does: the command through /bin/sh, the
// values as its arguments (never in its text) and in the environment.
int runAndon(const nlohmann::json& fixture, const std::string& serial, const std::string& verdict,
             const std::string& reason) {
    const std::string andon = fixture.at("andon");
    EXPECT_THAT(andon, testing::StartsWith("command:"));
    ::setenv("TAVO_SERIAL", serial.c_str(), 1);
    ::setenv("TAVO_VERDICT", verdict.c_str(), 1);
    ::setenv("TAVO_REASON", reason.c_str(), 1);
    const auto result = toolstest::run(
        "/bin/sh", {"-c", andon.substr(8) + " \"$@\"", "andon", fixture.at("name"), serial, verdict, reason});
    EXPECT_EQ(result.err, "");
    return result.status;
}

// What the test's station found at one set.
struct Visit {
    std::string serial;
    std::string words;
    std::string truth;
};

// The station's work at one set: the start line on the port, the serial from the
// scanner, the unlock, a stored step read back, a look through the meter, the andon.
Visit calibrate(ConveyorRun& run, SerialPeer& scanner, unsigned fixture, unsigned set) {
    const auto entry = run.fixture(fixture);
    const std::string name = entry.at("name");
    const std::string arrival = run.after(name + ": set " + std::to_string(set) + " arrived: ");
    // The set's folder is fresh: nothing an earlier set left in its storage is there.
    const auto setFolder =
        std::filesystem::path(entry.at("meter").get<std::string>().substr(4)).parent_path();
    EXPECT_FALSE(std::filesystem::exists(setFolder / "fsroot/left-behind")) << name << " set " << set;
    SerialPeer port(entry.at("port"));
    EXPECT_EQ(port.receive(startLine.size(), patience), startLine) << name << " set " << set;
    Visit visit;
    const std::string scanned = lineFrom(scanner);
    EXPECT_THAT(scanned, testing::EndsWith("\r\n"));
    visit.serial = scanned.substr(0, scanned.find('\r'));
    EXPECT_THAT(arrival, testing::StartsWith(visit.serial + " (panel seed "));
    port.send(frame(11, {unlockValue}));
    EXPECT_EQ(port.receive(4), "NAK\n");
    port.send(frame(3, {0, 129}));
    EXPECT_EQ(port.receive(4), "ACK\n");
    port.send(frame(2));
    visit.words = port.receive(steppedWords.size());
    toolstest::MeterLine meter(entry.at("meter").get<std::string>().substr(4));
    visit.truth = meter.exchange("truth").value_or("");
    std::ofstream(setFolder / "fsroot/left-behind") << visit.serial;
    // A reason the shell would run, were it spliced into the command.
    const std::string reason = "it's $(touch " + run.folder / "spliced" + ")";
    EXPECT_EQ(runAndon(entry, visit.serial, "pass", reason), 0);
    EXPECT_TRUE(run.saw(name + ": set " + std::to_string(set) + " left: released by the andon (pass)"));
    EXPECT_EQ(port.receive(1, patience), "") << "the port of a set that left still answers";
    return visit;
}

class Conveyor : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = whatKeepsSetsFromRunning();
        if (!reason.empty()) GTEST_SKIP() << reason;
    }

    // Starts the conveyor and holds until its fixtures are ready.
    ConveyorRun& start(const std::vector<std::string>& options) {
        run.emplace(options);
        EXPECT_TRUE(run->saw("fixtures running: " + options.front())) << run->conveyor.errorOutput();
        return *run;
    }

    std::optional<ConveyorRun> run;
};

TEST_F(Conveyor, EachSetIsANewSetWithItsOwnSerialAndPanelUntilTheAndonReleasesIt) {
    constexpr unsigned sets = 3;
    auto& line = start({"2", "--sets", std::to_string(sets), "--transport", "0.2"});
    SerialPeer scanners[] = {SerialPeer(line.fixture(1).at("scanner")),
                             SerialPeer(line.fixture(2).at("scanner"))};
    std::set<std::string> serials;
    std::set<std::string> truths;
    for (unsigned set = 1; set <= sets; ++set) {
        for (unsigned fixture = 1; fixture <= 2; ++fixture) {
            const Visit visit = calibrate(line, scanners[fixture - 1], fixture, set);
            EXPECT_EQ(visit.words, steppedWords) << "set " << set << " kept an earlier set's words";
            serials.insert(visit.serial);
            truths.insert(visit.truth);
        }
    }
    EXPECT_EQ(serials.size(), 2 * sets);
    EXPECT_EQ(truths.size(), 2 * sets) << "two sets share a panel";
    EXPECT_TRUE(line.saw("fixture1: no more sets"));
    EXPECT_TRUE(line.saw("fixture2: no more sets"));
    EXPECT_FALSE(std::filesystem::exists(line.folder / "spliced")) << "the andon's values reached the shell";
    line.conveyor.signal(SIGTERM);
    EXPECT_EQ(line.conveyor.wait(patience), 0) << line.conveyor.errorOutput();
    EXPECT_THAT(line.conveyor.restOfOutput(), HasSubstr("all fixtures stopped"));
    for (const char* left : {"fixture1/andon", "fixture1/scanner", "fixture1/station"})
        EXPECT_FALSE(std::filesystem::exists(line.folder / left)) << left << " is left";
    const auto late = toolstest::run(TAVO_TV_SIMS_PROGRAM, {"--release", line.folder / "fixture1"});
    EXPECT_EQ(late.status, 1);
    EXPECT_THAT(late.err, HasSubstr("no conveyor listens at " + line.folder / "fixture1/andon"));
}

// The station's own batch line takes the conveyor's line file as it is and calibrates
// the set at each fixture; the verdict it wrote goes back through the andon.
TEST_F(Conveyor, TheStationCalibratesTheSetsAtTheFixturesOfItsLineFile) {
    auto& line = start({"2", "--sets", "2", "--transport", "0"});
    const std::string recipe = line.folder / "recipe.json";
    std::ofstream(recipe) << R"({"reference_source": 3, "copy_to_sources": [0],
      "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
      {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";
    for (const char* fixture : {"fixture1", "fixture2"})
        ASSERT_FALSE(line.after(std::string(fixture) + ": set 1 arrived: ").empty());
    const std::string reports = line.folder / "reports";
    const auto station = toolstest::run(
        TAVO_STATION_PROGRAM, {"line", line.lineFile, recipe, "--report-dir", reports, "--no-db"}, 120s);
    ASSERT_EQ(station.status, 0) << station.out << station.err;
    for (unsigned number = 1; number <= 2; ++number) {
        const auto fixture = line.fixture(number);
        const std::string name = fixture.at("name");
        std::ifstream file(std::filesystem::path(reports) / (name + ".json"));
        const auto report = nlohmann::json::parse(file);
        ASSERT_EQ(report.at("verdict"), "pass") << name;
        EXPECT_EQ(runAndon(fixture, "SIM-F" + std::to_string(number) + "-1", "pass", ""), 0);
        EXPECT_TRUE(line.saw(name + ": set 1 left: released by the andon (pass)"));
        EXPECT_FALSE(line.after(name + ": set 2 arrived: ").empty());
    }
}

// An andon that comes late, for a set that has left, never releases the next one; one
// that passes its values in the environment only is heard as well.
TEST_F(Conveyor, AnAndonForASetThatLeftIsIgnored) {
    auto& line = start({"1", "--sets", "2", "--transport", "0"});
    SerialPeer scanner(line.fixture(1).at("scanner"));
    const Visit first = calibrate(line, scanner, 1, 1);
    ASSERT_FALSE(line.after("fixture1: set 2 arrived: ").empty());
    EXPECT_EQ(runAndon(line.fixture(1), first.serial, "fail", "late"), 0);
    EXPECT_TRUE(line.saw("fixture1: andon for " + first.serial + " ignored: that set has left"));
    const std::string andon = line.fixture(1).at("andon");
    ::setenv("TAVO_SERIAL", "SIM-F1-2", 1);
    ::setenv("TAVO_VERDICT", "pass", 1);
    EXPECT_EQ(toolstest::run("/bin/sh", {"-c", andon.substr(8)}).status, 0);
    EXPECT_TRUE(line.saw("fixture1: set 2 left: released by the andon (pass)"));
}

TEST_F(Conveyor, APacedLineMovesEachSetOnAfterItsDwell) {
    auto& line = start({"1", "--sets", "2", "--transport", "0", "--dwell", "0.3"});
    for (const char* expected : {"fixture1: set 1 left: its dwell is over",
                                 "fixture1: set 2 left: its dwell is over", "fixture1: no more sets"})
        EXPECT_TRUE(line.saw(expected)) << expected;
}

// The conveyor's process, found by its folder among its arguments.
std::filesystem::path conveyorProcess(const ConveyorRun& run) {
    const std::string wanted = std::string("--dir") + '\0' + run.folder.path() + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string arguments{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (arguments.find("--conveyor") != std::string::npos && arguments.find(wanted) != std::string::npos)
            return entry.path();
    }
    return {};
}

// Counted once the fixture is empty, after one set and after many.
TEST_F(Conveyor, ItsDescriptorsDoNotGrowWithTheSets) {
    std::vector<std::size_t> open;
    for (const char* sets : {"1", "40"}) {
        auto& line = start({"1", "--sets", sets, "--transport", "0", "--dwell", "0"});
        ASSERT_TRUE(line.saw("fixture1: no more sets"));
        const auto process = conveyorProcess(line);
        ASSERT_FALSE(process.empty());
        const auto fds = std::filesystem::directory_iterator(process / "fd");
        open.push_back(static_cast<std::size_t>(std::distance(begin(fds), end(fds))));
        line.conveyor.signal(SIGTERM);
        EXPECT_EQ(line.conveyor.wait(patience), 0) << line.conveyor.errorOutput();
    }
    EXPECT_EQ(open[0], open[1]);
}

TEST_F(Conveyor, ASetPulledEarlyLeavesByItself) {
    auto& line = start({"1", "--sets", "1", "--set-fault", "pull:1:1:after:0.2"});
    EXPECT_TRUE(line.saw("fixture1: set 1 fault: pulled 0.2 s after it arrived"));
    EXPECT_TRUE(line.saw("fixture1: set 1 left: pulled early"));
    EXPECT_TRUE(line.saw("fixture1: no more sets"));
}

// The frame named as a number: command 2 is wb-read.
TEST_F(Conveyor, ASetPulledAtAFrameNeverAnswersIt) {
    auto& line = start({"1", "--sets", "1", "--set-fault", "pull:1:1:frame:2:01"});
    ASSERT_FALSE(line.after("fixture1: set 1 arrived: ").empty());
    SerialPeer port(line.fixture(1).at("port"));
    EXPECT_EQ(port.receive(startLine.size(), patience), startLine);
    port.send(frame(11, {unlockValue}));
    EXPECT_EQ(port.receive(4), "NAK\n");
    EXPECT_TRUE(line.saw("fixture1: set 1 fault: pulled at frame 1 of wb-read"));
    port.send(frame(2));
    EXPECT_EQ(port.receive(1, patience), "") << "the pulled set answered";
    EXPECT_TRUE(line.saw("fixture1: set 1 left: pulled early"));
}

// The adapter comes back behind the same link while the set stays.
TEST_F(Conveyor, AnAdapterGoneForAWhileComesBackToTheSameSet) {
    auto& line = start({"1", "--sets", "1", "--set-fault", "adapter:1:1:frame:ping:1:0.5"});
    const auto fixture = line.fixture(1);
    ASSERT_FALSE(line.after("fixture1: set 1 arrived: ").empty());
    EXPECT_TRUE(line.saw("fixture1: set 1 fault: adapter gone for 0.5 s at frame 1 of ping"));
    {
        SerialPeer port(fixture.at("port"));
        EXPECT_EQ(port.receive(startLine.size(), patience), startLine);
        port.send(frame(11, {unlockValue}));
        EXPECT_EQ(port.receive(4), "NAK\n");
        port.send(frame(1));
        EXPECT_EQ(port.receive(1, patience), "") << "the port answered while its adapter was gone";
    }
    EXPECT_TRUE(
        line.saw("fixture1: wire fault: station port back at " + fixture.at("port").get<std::string>()));
    SerialPeer port(fixture.at("port"));
    port.send(frame(1));
    EXPECT_EQ(port.receive(4), "ACK\n") << "the set did not stay unlocked behind its adapter";
    EXPECT_EQ(runAndon(fixture, "SIM-F1-1", "pass", ""), 0);
    EXPECT_TRUE(line.saw("fixture1: set 1 left: released by the andon (pass)"));
    for (const auto& seen : line.lines) EXPECT_THAT(seen, testing::Not(HasSubstr("arrived: SIM-F1-2")));
}

// The first line the scanner sends is the garbage of set 2: set 1's scan never came.
TEST_F(Conveyor, AScannerCanStaySilentOrSendGarbage) {
    auto& line = start({"1", "--sets", "3", "--transport", "0", "--dwell", "0.2", "--set-fault",
                        "scanner:1:1:silent", "--set-fault", "scanner:1:2:garbage"});
    SerialPeer scanner(line.fixture(1).at("scanner"));
    EXPECT_TRUE(line.saw("fixture1: set 1 fault: the scanner stays silent"));
    EXPECT_TRUE(line.saw("fixture1: set 2 fault: the scanner sends garbage"));
    const std::string garbage = lineFrom(scanner);
    EXPECT_THAT(garbage, testing::EndsWith("\r\n"));
    EXPECT_GT(garbage.size(), 2U);
    EXPECT_THAT(garbage, testing::Not(HasSubstr("SIM-")));
    EXPECT_EQ(lineFrom(scanner), "SIM-F1-3\r\n");
}

// Its port is there, and silent until the set leaves.
TEST_F(Conveyor, ASetThatNeverBootsSaysNothing) {
    auto& line = start({"1", "--sets", "1", "--dwell", "0.5", "--set-fault", "no-boot:1:1"});
    SerialPeer scanner(line.fixture(1).at("scanner"));
    ASSERT_FALSE(line.after("fixture1: set 1 arrived: ").empty());
    EXPECT_TRUE(line.saw("fixture1: set 1 fault: the set never boots"));
    EXPECT_EQ(lineFrom(scanner), "SIM-F1-1\r\n");
    SerialPeer port(line.fixture(1).at("port"));
    port.send(frame(11, {unlockValue}));
    EXPECT_EQ(port.receive(1, patience), "") << "the set that never boots said something";
    EXPECT_TRUE(line.saw("fixture1: set 1 left: its dwell is over"));
}

// A second conveyor never takes over the fixtures of a live one; a set whose simulator
// cannot start stops the conveyor.
TEST_F(Conveyor, AFixtureIsRunByOneConveyorAndASetThatCannotStartStopsIt) {
    auto& line = start({"1", "--sets", "1", "--dwell", "0"});
    const auto second =
        toolstest::run(TAVO_TV_SIMS_PROGRAM, {"1", "--conveyor", "--dir", line.folder.path()});
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.err, HasSubstr("the fixture folder " + line.folder / "fixture1" +
                                      " is in use by a live conveyor"));
    const tavotest::TempFolder other{"tavo-conveyor-test"};
    const auto broken = toolstest::run(
        TAVO_TV_SIMS_PROGRAM, {"1", "--conveyor", "--dir", other.path(), "--simulator", other / "none"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.err, HasSubstr("fixture1: set 1 ended by itself with status 127"));
}

TEST(ConveyorUsage, EachBadOptionIsRefusedPlainly) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"2", "--sets", "3"}, "--sets requires --conveyor"},
        {{"2", "--conveyor", "--sets", "0"}, "--sets: not a whole number from 1"},
        {{"2", "--conveyor", "--dwell", "-1"}, "--dwell: not a number of seconds from 0 to 86400: -1"},
        {{"2", "--conveyor", "--transport", "1e300"},
         "--transport: not a number of seconds from 0 to 86400: 1e300"},
        {{"2", "--conveyor", "--persist-wb"}, "a conveyor's sets are each a fresh set"},
        {{"2", "--conveyor", "--set-fault", "pull:1:1:soon"},
         "pull:F:K:after:SECONDS or pull:F:K:frame:CMD:N"},
        {{"2", "--conveyor", "--set-fault", "pull:1:1:frame:nothing:1"}, "takes a station command"},
        {{"2", "--conveyor", "--set-fault", "scanner:0:1:silent"},
         "the fixture and the set number, 1 the first"},
        {{"2", "--conveyor", "--set-fault", "melt:1:1"}, "not a set fault"},
        {{"--release"}, "usage: tavo-tv-sims --release FOLDER"},
    };
    for (const auto& [arguments, message] : cases) {
        const auto result = toolstest::run(TAVO_TV_SIMS_PROGRAM, arguments);
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_THAT(result.err, HasSubstr(message));
    }
}

}  // namespace
