// tavo-station and tavo-tv-sim as processes over the simulator's virtual line: every
// subcommand's reply and exit status, what the TV did for it, a station that closes
// and reopens the port between commands, the key and unlock files, a missing port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "PtyLine.h"
#include "SimProcess.h"
#include "TavoSecretConfig.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using testing::AllOf;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using toolstest::RunResult;
using toolstest::SimProcess;
using namespace std::chrono_literals;

constexpr int done = 0;
constexpr int refused = 1;
constexpr int noReply = 3;
constexpr int portFailure = 4;

constexpr unsigned unlockValue = TAVO_UNLOCK_VALUE;

// Writes a file in the folder and returns its path.
std::string writeIn(const tavotest::TempFolder& dir, const std::string& name, const std::string& content) {
    const std::string path = dir / name;
    std::ofstream(path) << content;
    return path;
}

std::string keyText(unsigned w1, unsigned w2, unsigned w3, unsigned w4) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X,0x%08X,0x%08X,0x%08X\n", w1, w2, w3, w4);
    return text;
}

class StationSession : public testing::Test {
protected:
    RunResult station(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--port", sim.stationPort()});
        return toolstest::run(TAVO_STATION_PROGRAM, arguments);
    }

    // The lines the TV printed for the commands so far: the database action always
    // prints one, and the console handles it only after the commands before it.
    std::vector<std::string> tvLines() {
        EXPECT_EQ(station({"db-action"}).status, done);
        std::vector<std::string> lines;
        EXPECT_TRUE(sim.child().waitForLine("customer database action run", 5s, &lines));
        return lines;
    }

    SimProcess sim;
};

struct Step {
    std::vector<std::string> command;
    int status;
    std::string out;  // a regular expression for the whole standard output
    std::vector<std::string> tvLines;
};

const std::string digest = "[0-9a-f]{32}";

// In order; each starts from the state the ones before it left (the stand-in host's
// start: source 23, picture mode 0, backlight 50, colour temperature 1, words 1024).
const Step unlockedSteps[] = {
    {{"unlock"}, done, "unlocked\n", {"factory commands unlocked"}},
    {{"ping"}, done, "ACK\n", {}},
    {{"nop"}, done, "ACK\n", {}},
    {{"wb-read"}, done, "1024 1024 1024 1024 1024 1024\n", {}},
    {{"wb-step", "2", "-3"},
     done,
     "ACK\n",
     {"white balance of colour temperature 1 on source 23: blue gain 1024 -> 976"}},
    {{"wb-read"}, done, "1024 1024 976 1024 1024 1024\n", {}},
    {{"wb-set", "3", "2", "4", "2040"},
     done,
     "ACK\n",
     {"white balance of colour temperature 0 on source 23: green offset 1024 -> 2040"}},
    {{"backlight", "-7"}, done, "ACK\n", {"backlight 50 -> 43, written to 10 modes of 4 sources"}},
    {{"source", "2"}, done, "ACK\n", {"input source 23 -> 0"}},
    {{"colour-temp", "2"},
     done,
     "ACK 2\n",
     {"colour temperature of picture mode 0 on source 0: 1 -> 0",
      "panel white balance applied: gains 1024 1024 1024, offsets 1024 1024 1024"}},
    {{"picture-mode"},
     done,
     "ACK\n",
     {"current picture mode on source 23: 0 -> 1", "picture settings applied to the panel"}},
    {{"raw", "--sum", "89", "fe", "0d"}, refused, "text \"NAK\\\\n\"\nhex 4e 41 4b 0a\n", {}},
    {{"raw", "a9", "fe", "06", "01", "00"}, refused, "text \"NAK\\\\n\"\nhex 4e 41 4b 0a\n", {}},
    {{"raw", "89", "00", "01", "76"}, noReply, "", {}},
    {{"challenge", "42"}, done, "42\"42\"" + digest + "\nverified\n", {"uart_putbuf start"}},
};

TEST_F(StationSession, EverySubcommandGetsItsReplyStatusAndEffect) {
    const auto locked = station({"ping"});
    EXPECT_EQ(locked.status, noReply) << "a locked set answers nothing but the handshake";
    EXPECT_EQ(locked.out, "");
    const auto challenge = station({"challenge", "7"});
    EXPECT_EQ(challenge.status, done) << challenge.err;
    EXPECT_THAT(challenge.out, MatchesRegex("07\"07\"" + digest + "\nverified\n"));
    // The console's raw write of the challenge text says so on the TV's output before
    // the rest of the reply goes out; a challenge changes nothing.
    std::vector<std::string> lines;
    EXPECT_TRUE(sim.child().waitForLine("uart_putbuf start", 5s, &lines));
    EXPECT_THAT(lines, testing::IsEmpty());

    for (const auto& step : unlockedSteps) {
        const std::string command = testing::PrintToString(step.command);
        const auto result = station(step.command);
        EXPECT_EQ(result.status, step.status) << command << ": " << result.err;
        EXPECT_THAT(result.out, MatchesRegex(step.out)) << command;
        EXPECT_THAT(tvLines(), ElementsAreArray(step.tvLines)) << command;
    }

    std::vector<std::string> printed;
    EXPECT_EQ(sim.stop(SIGTERM, &printed), 0);
    EXPECT_THAT(printed, ElementsAreArray({"Cus Uart1 Debug Exit!", "serial line settings restored"}));
}

TEST_F(StationSession, AStationThatClosesAndReopensThePortMidSessionCarriesOn) {
    tavotest::TempFolder dir("tavo-station");
    const std::string script = writeIn(dir, "session.txt", "unlock\nwb-step 0 +1\n");
    const auto first = station({"run", script});
    ASSERT_EQ(first.status, done) << first.out << first.err;
    // Each run opens the port afresh: the set stays unlocked and keeps the step.
    const auto again = station({"wb-read"});
    EXPECT_EQ(again.status, done) << again.err;
    EXPECT_EQ(again.out, "1040 1024 1024 1024 1024 1024\n");
    EXPECT_EQ(station({"ping"}).out, "ACK\n");
}

TEST_F(StationSession, TheDemoSessionRunsAsAStationScript) {
    const auto result = station({"run", TAVO_DEMO_SESSION});
    EXPECT_EQ(result.status, done) << result.out << result.err;
}

TEST_F(StationSession, KeyAndUnlockFilesDecideTheHandshake) {
    tavotest::TempFolder dir("tavo-station");
    const std::string buildKey =
        writeIn(dir, "build.key",
                keyText(TAVO_DIGEST_KEY_1, TAVO_DIGEST_KEY_2, TAVO_DIGEST_KEY_3, TAVO_DIGEST_KEY_4));
    const std::string wrongKey =
        writeIn(dir, "wrong.key",
                keyText(TAVO_DIGEST_KEY_1 ^ 1, TAVO_DIGEST_KEY_2, TAVO_DIGEST_KEY_3, TAVO_DIGEST_KEY_4));
    const std::string wrongUnlock =
        writeIn(dir, "wrong.unlock", std::to_string((unlockValue + 1) % 256) + "\n");

    const auto verified = station({"--key-file", buildKey, "challenge", "7"});
    EXPECT_EQ(verified.status, done) << verified.err;
    EXPECT_THAT(verified.out, HasSubstr("verified\n"));

    const auto mismatch = station({"--key-file", wrongKey, "challenge", "7"});
    EXPECT_EQ(mismatch.status, refused);
    EXPECT_THAT(mismatch.out, HasSubstr("mismatch\n"));
    // Neither the key nor its words are ever shown.
    char firstWord[9];
    std::snprintf(firstWord, sizeof firstWord, "%08x", TAVO_DIGEST_KEY_1 ^ 1);
    std::string firstWordUpper = firstWord;
    for (char& c : firstWordUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The messages name the key file, whose random folder name could hold anything.
    std::string shown = mismatch.out + mismatch.err;
    const std::string folder = dir / "";
    for (auto at = shown.find(folder); at != std::string::npos; at = shown.find(folder))
        shown.erase(at, folder.size());
    EXPECT_THAT(shown,
                AllOf(Not(HasSubstr("0x")), Not(HasSubstr(firstWord)), Not(HasSubstr(firstWordUpper))));

    const auto notUnlocked = station({"--unlock-file", wrongUnlock, "unlock"});
    EXPECT_EQ(notUnlocked.status, refused);
    EXPECT_EQ(station({"ping"}).status, noReply) << "a wrong unlock value opened the set";
}

TEST(StationPort, AMissingPortIsStatusFourAndTheMessageNamesItsCause) {
    const std::string missing = "/nonexistent/ttyUSB9";
    const auto result = toolstest::run(TAVO_STATION_PROGRAM, {"--port", missing, "ping"});
    EXPECT_EQ(result.status, portFailure);
    EXPECT_THAT(result.err, AllOf(HasSubstr(missing), HasSubstr("No such file or directory")));
    EXPECT_EQ(result.out, "");
}

// The station as a process on a pseudo-terminal of the test's own, waiting for a reply
// that never comes; --verbose shows when the frame has gone out on the set-up line.
class WaitingStation {
public:
    explicit WaitingStation(const std::string& port)
        : child_(TAVO_STATION_PROGRAM, {"--port", port, "--verbose", "--timeout", "20000", "ping"}) {}

    // True once the station has sent its frame and waits.
    bool waiting() { return child_.waitForLine("-> 89 fe 01 77", 5s); }
    toolstest::ChildProcess& child() { return child_; }

private:
    toolstest::ChildProcess child_;
};

bool underEmulator() {
    const std::vector<std::string> launcher TAVO_TOOL_LAUNCHER;
    return !launcher.empty();
}

class StationSignal : public testing::TestWithParam<int> {};

// A closed terminal, Ctrl-C or a kill all leave the adapter as it was found.
TEST_P(StationSignal, EndsTheWaitAndRestoresThePort) {
    tavotest::TempFolder dir("tavo-station");
    tavotest::PtyLine line(dir / "line.tty");
    termios cooked = line.attributes();
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_lflag |= ICANON | ECHO;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    line.setAttributes(cooked);
    const termios before = line.attributes();

    WaitingStation station(line.devicePath());
    ASSERT_TRUE(station.waiting()) << station.child().errorOutput();
    station.child().signal(GetParam());
    EXPECT_EQ(station.child().wait(5s), 128 + GetParam());

    const termios after = line.attributes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

INSTANTIATE_TEST_SUITE_P(Signals, StationSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A stop signal while calibrate waits for the set: the report is written with the
// failure, the port is put back and the status tells the signal.
TEST(StationCalibrateSignal, WritesTheReportAndRestoresThePort) {
    tavotest::TempFolder dir("tavo-station");
    tavotest::PtyLine line(dir / "line.tty");
    termios cooked = line.attributes();
    cooked.c_lflag |= ICANON | ECHO;
    line.setAttributes(cooked);
    const termios before = line.attributes();
    const std::string recipe = writeIn(dir, "recipe.json", R"({"reference_source": 3, "copy_to_sources": [],
        "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
        {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})");
    const std::string report = dir / "report.json";
    toolstest::ChildProcess station(
        TAVO_STATION_PROGRAM,
        {"--port", line.devicePath(), "--verbose", "--timeout", "20000", "calibrate", recipe, "--meter",
         "command:echo 1 1 1", "--pattern", "command:true", "--report", report, "--no-db"});
    ASSERT_TRUE(station.waitForLine("-> a9 fe 0b ** **", 5s)) << station.errorOutput();
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait(5s), 128 + SIGTERM);

    std::ifstream written(report);
    const auto parsed = nlohmann::json::parse(written);
    EXPECT_EQ(parsed["verdict"], "incomplete");
    EXPECT_THAT(parsed["failure"].get<std::string>(), HasSubstr("unlock: "));
    const termios after = line.attributes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(StationLock, ASecondStationIsToldThatAStationHasThePort) {
    tavotest::TempFolder dir("tavo-station");
    tavotest::PtyLine line(dir / "line.tty");
    WaitingStation first(line.devicePath());
    ASSERT_TRUE(first.waiting()) << first.child().errorOutput();

    const auto second = toolstest::run(TAVO_STATION_PROGRAM, {"--port", line.devicePath(), "nop"});
    EXPECT_EQ(second.status, portFailure);
    // Under an emulator the holder's command name is the emulator's.
    EXPECT_THAT(second.err,
                HasSubstr(line.devicePath() +
                          (underEmulator() ? ": in use by " : ": in use by another station (process ")));
    first.child().signal(SIGTERM);
    EXPECT_EQ(first.child().wait(5s), 128 + SIGTERM);
}

// Run as an unprivileged user where the tests run as root, since root opens anything.
TEST(StationAccess, PermissionDeniedSaysHowToGetAccess) {
    if (underEmulator()) GTEST_SKIP() << "the unprivileged run needs the host's setpriv";
    tavotest::TempFolder dir("tavo-station");
    const std::string port = writeIn(dir, "ttyLocked", "");
    ASSERT_EQ(::chmod(port.c_str(), 0), 0);
    const std::vector<std::string> command{"--port", port, "ping"};
    toolstest::RunResult result{};
    if (::geteuid() == 0) {
        std::vector<std::string> arguments{"--reuid=65534", "--regid=65534", "--clear-groups",
                                           TAVO_STATION_PROGRAM};
        arguments.insert(arguments.end(), command.begin(), command.end());
        result = toolstest::run("setpriv", arguments);
    } else {
        result = toolstest::run(TAVO_STATION_PROGRAM, command);
    }
    EXPECT_EQ(result.status, portFailure) << result.err;
    EXPECT_THAT(result.err, AllOf(HasSubstr(port + ": cannot open: Permission denied"),
                                  HasSubstr("sudo adduser $USER "), HasSubstr(", then log in again")));
}

TEST_F(StationSession, ASilenceFromALockedSetHintsAtTheLock) {
    const auto locked = station({"ping"});
    EXPECT_EQ(locked.status, noReply);
    EXPECT_THAT(locked.err, HasSubstr("the set may be locked: unlock first"));
}

}  // namespace
