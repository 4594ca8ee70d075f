// tavo-tv-sims as a process: several simulated sets started together, each answering
// on its own station port and with a meter of its own, stopped together, and a set
// that dies taking the launcher down with status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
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
constexpr std::size_t setCount = 3;

// Why the launcher's sets cannot run in this build; empty when they can.
std::string whatKeepsSetsFromRunning() {
    const std::vector<std::string> emulator TAVO_TOOL_LAUNCHER;
    return emulator.empty() ? "" : "the launcher's children cannot run under the build's emulator";
}

// A process's arguments, NUL-separated; empty for a process that is gone (one may end
// while it is read, which the stream library reports as an exception).
std::string argumentsOf(const std::filesystem::path& process) {
    try {
        std::ifstream file(process / "cmdline", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    } catch (const std::exception&) {
        return {};
    }
}

// The process of the simulator that works in the set folder, found by its arguments.
pid_t simulatorIn(const std::filesystem::path& folder) {
    const std::string wanted = std::string("--set-dir") + '\0' + folder.string() + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        if (argumentsOf(entry.path()).find(wanted) != std::string::npos) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class SimSets : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = whatKeepsSetsFromRunning();
        if (!reason.empty()) GTEST_SKIP() << reason;
        launcher.emplace(TAVO_TV_SIMS_PROGRAM,
                         std::vector<std::string>{std::to_string(setCount), "--dir", folder.path(),
                                                  "--line-file", lineFile.string()});
        ASSERT_TRUE(launcher->waitForLine("sets running: " + std::to_string(setCount), 30s, &lines))
            << launcher->errorOutput();
        const auto collect = [this](const std::string& marker, Ports& found) {
            for (const auto& line : lines) {
                const auto at = line.find(marker);
                if (at != std::string::npos) found[line.substr(0, at)] = line.substr(at + marker.size());
            }
        };
        collect(": station port: ", ports);
        collect(": meter port: ", meters);
        ASSERT_EQ(ports.size(), setCount);
        ASSERT_EQ(meters.size(), setCount);
        for (const auto& [name, port] : ports)
            simulators[name] = simulatorIn(std::filesystem::path(folder.path()) / name);
    }

    const tavotest::TempFolder folder{"tavo-sets-test"};
    std::filesystem::path lineFile = std::filesystem::path(folder.path()) / "line.json";
    std::optional<ChildProcess> launcher;
    std::vector<std::string> lines;  // printed before "sets running"
    using Ports = std::map<std::string, std::string>;
    Ports ports;
    Ports meters;
    std::map<std::string, pid_t> simulators;
};

TEST_F(SimSets, EachSetAnswersOnItsOwnPortAndAllStopTogether) {
    std::ifstream file(lineFile);
    const auto line = nlohmann::json::parse(file);
    ASSERT_EQ(line.at("sets").size(), setCount);
    for (const auto& set : line.at("sets")) {
        EXPECT_EQ(set.at("port"), ports.at(set.at("name")));
        EXPECT_EQ(set.at("meter"), "sim:" + meters.at(set.at("name")));
    }
    // Each set's meter is in front of its own panel: the seeds differ, so do the truths.
    std::set<std::string> truths;
    for (const auto& [name, meter] : meters) {
        EXPECT_EQ(meter, (std::filesystem::path(folder.path()) / name / "meter").string());
        toolstest::MeterLine line(meter);
        const auto truth = line.exchange("truth");
        ASSERT_TRUE(truth) << name;
        EXPECT_THAT(*truth, testing::Not(testing::StartsWith("error"))) << name;
        truths.insert(*truth);
    }
    EXPECT_EQ(truths.size(), setCount);
    for (const auto& [name, port] : ports) {
        EXPECT_EQ(port, (std::filesystem::path(folder.path()) / name / "station").string());
        SerialPeer peer(port);
        peer.send(frame(11, {unlockValue}));
        EXPECT_EQ(peer.receive(4), "NAK\n") << name;
        // The set that printed it is named: the frame reached that set's console.
        EXPECT_TRUE(launcher->waitForLine(name + ": factory commands unlocked")) << name;
    }
    for (const auto& [name, pid] : simulators) EXPECT_GT(pid, 0) << name;
    launcher->signal(SIGTERM);
    EXPECT_EQ(launcher->wait(20s), 0) << launcher->errorOutput();
    for (const auto& [name, pid] : simulators) EXPECT_TRUE(pid <= 0 || gone(pid)) << name << " is left";
}

// The folder given is the caller's own: not announced, as a fresh one is.
TEST_F(SimSets, AFolderGivenIsNotAnnounced) {
    for (const auto& line : lines) EXPECT_THAT(line, testing::Not(testing::StartsWith("sets in "))) << line;
}

TEST_F(SimSets, ASetThatDiesMakesTheLauncherStopTheOthersAndFail) {
    const pid_t victim = simulators.at("set2");
    ASSERT_GT(victim, 0);
    ::kill(victim, SIGKILL);
    EXPECT_EQ(launcher->wait(20s), 1);
    EXPECT_THAT(launcher->errorOutput(), HasSubstr("set2 ended before it was told to stop"));
    for (const auto& [name, pid] : simulators) EXPECT_TRUE(pid <= 0 || gone(pid)) << name << " is left";
}

TEST(SimSetsStart, ASimulatorThatCannotStartFailsTheLaunch) {
    const tavotest::TempFolder folder{"tavo-sets-test"};
    const auto result =
        toolstest::run(TAVO_TV_SIMS_PROGRAM, {"2", "--dir", folder.path(), "--simulator",
                                              (std::filesystem::path(folder.path()) / "none").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("ended before it was told to stop"));
    EXPECT_THAT(result.out, testing::Not(HasSubstr("sets running")));
}

// The trial's case: "tavo-tv-sims 2" stopped cleanly left its fresh folder and each
// set's dev and fsroot behind.
TEST(SimSetsFresh, WithoutAFolderTheSetsGoInAFreshOneThatIsRemovedOnceTheyStop) {
    if (const std::string reason = whatKeepsSetsFromRunning(); !reason.empty()) GTEST_SKIP() << reason;
    const tavotest::TempFolder tmp{"tavo-sets-tmp"};
    const char* before = std::getenv("TMPDIR");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ChildProcess launcher(TAVO_TV_SIMS_PROGRAM, {"2"});
    if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    const auto first = launcher.readLine(30s);
    ASSERT_TRUE(first) << launcher.errorOutput();
    ASSERT_THAT(*first, testing::StartsWith("sets in " + tmp.path() + "/tavo-sims-"));
    const std::filesystem::path fresh = first->substr(std::string("sets in ").size());
    ASSERT_TRUE(launcher.waitForLine("sets running: 2", 30s)) << launcher.errorOutput();
    EXPECT_TRUE(std::filesystem::is_directory(fresh / "set2" / "fsroot"));
    launcher.signal(SIGTERM);
    EXPECT_EQ(launcher.wait(20s), 0) << launcher.errorOutput();
    EXPECT_FALSE(std::filesystem::exists(fresh)) << fresh << " is left";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Everything is checked before any set starts: a bad number says plainly what is
// wanted, and a line file that cannot be written is found before the sets run.
TEST(SimSetsUsage, EachBadOptionIsRefusedPlainlyBeforeAnySetStarts) {
    const tavotest::TempFolder folder{"tavo-sets-test"};
    const std::string missing = folder / "missing/line.json";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"0"}, "N: not a whole number from 1 to 4294967295: 0"},
        {{"-2"}, "N: not a whole number from 1 to 4294967295: -2"},
        {{"two"}, "N: not a whole number from 1 to 4294967295: two"},
        {{"99999999999"}, "N: not a whole number from 1 to 4294967295: 99999999999"},
        {{"2", "--meter-noise", "-1"}, "--meter-noise: not a number 0 or above: -1"},
        {{"2", "--meter-noise", "x"}, "--meter-noise: not a number 0 or above: x"},
        {{"2", "--meter-latency", "2.5"}, "--meter-latency: not a whole number from 0 to 4294967295: 2.5"},
        {{"2", "--first-seed", "-3"}, "--first-seed: not a whole number from 0 to 4294967295: -3"},
        {{"2", "--line-file", missing}, "--line-file: " + missing + ": cannot be written: No such file"},
        {{"2", "--line-file", folder.path()}, "--line-file: " + folder.path() + ": is a folder"},
    };
    for (const auto& bad : cases) {
        std::vector<std::string> arguments = bad.arguments;
        arguments.insert(arguments.end(), {"--dir", folder / "sets"});
        const auto result = toolstest::run(TAVO_TV_SIMS_PROGRAM, arguments);
        const std::string what = testing::PrintToString(bad.arguments);
        EXPECT_EQ(result.status, 2) << what;
        EXPECT_THAT(result.err, HasSubstr(bad.message)) << what;
        EXPECT_THAT(result.err, testing::Not(HasSubstr("0.000000"))) << what;
        EXPECT_FALSE(std::filesystem::exists(folder / "sets")) << what << ": a set folder was made";
    }
}

TEST(SimSetsUsage, BadCommandLinesAreRefusedWithStatusTwo) {
    const std::vector<std::vector<std::string>> commandLines = {
        {}, {"0"}, {"two"}, {"2", "--meter-latency", "-1"}, {"2", "--unknown"}};
    for (const auto& arguments : commandLines) {
        const auto result = toolstest::run(TAVO_TV_SIMS_PROGRAM, arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_FALSE(result.err.empty()) << testing::PrintToString(arguments);
    }
}

}  // namespace
