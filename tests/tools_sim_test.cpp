// tavo-tv-sim as a process: its virtual serial line as a station sees it, the lines it
// prints for what each command did to the TV, and its clean stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "ChildProcess.h"
#include "PtyLine.h"
#include "SerialPeer.h"
#include "SimProcess.h"
#include "TavoBuildConfig.h"
#include "TavoSecretConfig.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using tavotest::frame;
using tavotest::TempFolder;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;
using toolstest::SerialPeer;
using toolstest::SimProcess;
using namespace std::chrono_literals;

constexpr std::uint8_t unlockValue = TAVO_UNLOCK_VALUE;
// A challenge number that is not the unlock value.
constexpr std::uint8_t challengeNumber = unlockValue == 7 ? 8 : 7;
// How a challenge reply begins: the two digits, then the same between quotes.
const std::string challengeStart =
    std::string("0") + char('0' + challengeNumber) + "\"0" + char('0' + challengeNumber) + "\"";

// Command 5 answers "ACK\n" and always makes the TV print one line: sent after a
// command, it marks where that command's lines end, since the console handles one
// frame after the other and prints a frame's lines before it reads the next.
const std::string fence = frame(5);
const std::string fenceLine = "customer database action run";

class SimSession : public testing::Test {
protected:
    // The reply of the expected size and the lines the TV printed for the frame.
    struct Answer {
        std::string reply;
        std::vector<std::string> lines;
    };

    Answer exchange(const std::string& bytes, std::size_t replySize) {
        Answer answer;
        peer.send(bytes);
        answer.reply = peer.receive(replySize);
        peer.send(fence);
        EXPECT_EQ(peer.receive(4), "ACK\n") << "the fence after the frame got another reply";
        EXPECT_TRUE(sim.child().waitForLine(fenceLine, 5s, &answer.lines)) << "no line for the fence";
        return answer;
    }

    SimProcess sim;
    SerialPeer peer{sim.stationPort()};
};

struct Step {
    const char* what;
    std::string frame;
    std::string reply;
    std::vector<std::string> lines;
};

// In order: each step starts from the state the earlier ones left. The stand-in host
// starts on source 23 with sources 0, 2, 16 and 23, picture mode 0, backlight 50,
// colour temperature 1 in every mode and every white-balance word at 1024.
const Step steps[] = {
    {"unlock", frame(11, {unlockValue}), "NAK\n", {"factory commands unlocked"}},
    {"backlight up by 5",
     frame(12, {0, 133}),
     "ACK\n",
     {"backlight 50 -> 55, written to 10 modes of 4 sources"}},
    {"backlight down by 128 stops at 1",
     frame(12, {0, 0}),
     "ACK\n",
     {"backlight 55 -> 1, written to 10 modes of 4 sources"}},
    {"backlight code 128 changes nothing", frame(12, {0, 128}), "ACK\n", {}},
    {"white-balance step",
     frame(3, {0, 129}),
     "ACK\n",
     {"white balance of colour temperature 1 on source 23: red gain 1024 -> 1040"}},
    {"white-balance step on a word that is not there",
     frame(3, {6, 129}),
     "NAK\n",
     {"white balance of colour temperature 1 on source 23 stored unchanged"}},
    {"white-balance direct set",
     frame(10, {0x01, 100}),
     "ACK\n",
     {"white balance of colour temperature 1 on source 2: green gain 1024 -> 800"}},
    {"input source", frame(4, {1}), "ACK\n", {"input source 23 -> 16"}},
    {"input source already shown", frame(4, {1}), "ACK\n", {}},
    {"colour temperature",
     frame(6, {1}),
     "ACK 1\n",
     {"colour temperature of picture mode 0 on source 16: 1 -> 2",
      "panel white balance applied: gains 1024 1024 1024, offsets 1024 1024 1024"}},
    {"picture mode",
     frame(7),
     "ACK\n",
     {"current picture mode on source 23: 0 -> 1", "picture settings applied to the panel"}},
    {"white-balance read", frame(2), "1024 1024 1024 1024 1024 1024 \nACK\n", {}},
    {"unknown command", frame(9), "NAK\n", {}},
};

TEST_F(SimSession, EachCommandsChangesAreToldInALineOfTheirOwn) {
    for (const auto& step : steps) {
        const Answer answer = exchange(step.frame, step.reply.size());
        EXPECT_EQ(answer.reply, step.reply) << step.what;
        EXPECT_THAT(answer.lines, ElementsAreArray(step.lines)) << step.what;
    }
}

TEST_F(SimSession, AChallengeOnceUnlockedIsAnsweredAndChangesNothing) {
    exchange(frame(11, {unlockValue}), 4);
    const Answer answer = exchange(frame(11, {challengeNumber}), 38 + 4);
    ASSERT_EQ(answer.reply.size(), 42u);
    EXPECT_EQ(answer.reply.substr(0, 6), challengeStart);
    EXPECT_EQ(answer.reply.substr(38), "NAK\n");
    // The library's own diagnostic of its raw write; no change to tell.
    EXPECT_THAT(answer.lines, ElementsAre("uart_putbuf start"));
}

TEST_F(SimSession, TheLineStaysSilentForCommandsBeforeUnlock) {
    peer.send(frame(1));
    // A challenge that reaches the console in the same read as the frame is dropped
    // unanswered, so it is repeated until one is answered. Had the frame been
    // answered, its reply would come first.
    std::string reply;
    for (int attempt = 0; attempt < 20 && reply.empty(); ++attempt) {
        peer.send(frame(11, {challengeNumber}));
        reply = peer.receive(38, 250ms);
    }
    EXPECT_THAT(reply, StartsWith(challengeStart));
}

TEST(SimLine, AStationThatClosesAndReopensThePortKeepsItsSession) {
    SimProcess sim;
    {
        SerialPeer first(sim.stationPort());
        first.send(frame(11, {unlockValue}));
        EXPECT_EQ(first.receive(4), "NAK\n");
    }
    SerialPeer again(sim.stationPort());
    again.send(frame(1));
    EXPECT_EQ(again.receive(4), "ACK\n");
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimLine, TheConsolesEndIsLinkedAtTheDevicePathInTheSetFolderWhileItRuns) {
    const TempFolder dir;
    const std::string setDir = dir / "set";
    const std::string device = setDir + "/" + TAVO_UART_DEVICE;
    {
        SimProcess sim({"--set-dir", setDir});
        std::error_code error;
        const std::string linkedTo = std::filesystem::read_symlink(device, error).string();
        EXPECT_FALSE(error) << device << " is not a link";
        EXPECT_THAT(linkedTo, StartsWith("/dev/pts/"));
        EXPECT_NE(linkedTo, sim.stationPort());
        EXPECT_EQ(sim.stop(), 0);
    }
    struct stat left {};
    EXPECT_NE(::lstat(device.c_str(), &left), 0) << "the link outlived the simulator";
    EXPECT_TRUE(std::filesystem::is_directory(setDir)) << "a set folder given by name is kept";
}

// Without --set-dir the set lives in a fresh folder under TMPDIR that goes with it.
TEST(SimLine, TheDefaultSetFolderIsFreshAndGoesWithTheSimulator) {
    const TempFolder tmp;
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before != nullptr ? before : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    std::vector<std::filesystem::path> folders;
    std::optional<int> status;
    {
        SimProcess sim;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
            folders.push_back(entry.path());
        status = sim.stop();
    }
    before != nullptr ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(status, 0);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_THAT(folders[0].filename().string(), StartsWith("tavo-tv-sim-"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << folders[0] << " outlived the simulator";
}

// Each simulator with its own set folder and station link is a set of its own: it
// answers on its own station port, and its end leaves the others working.
TEST(SimSets, SeveralSetsRunSideBySideAndOneEndingLeavesTheOthersWorking) {
    const TempFolder dir;
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (const char* name : {"a", "b", "c"}) {
        sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{
            "--set-dir", dir / name, "--station-link", dir / (name + std::string(".tty"))}));
    }
    // Each set is unlocked on its own line only: an unlocked set acknowledges a ping,
    // a locked one stays silent.
    SerialPeer a(sims[0]->stationPort());
    SerialPeer b(sims[1]->stationPort());
    a.send(frame(11, {unlockValue}));
    EXPECT_EQ(a.receive(4), "NAK\n");
    b.send(frame(1));
    EXPECT_EQ(b.receive(4, 300ms), "") << "set b answered a ping before its own unlock";
    a.send(frame(1));
    EXPECT_EQ(a.receive(4), "ACK\n");

    sims[0]->child().signal(SIGKILL);
    EXPECT_EQ(sims[0]->child().wait(), 128 + SIGKILL);
    for (std::size_t other : {1u, 2u}) {
        SerialPeer peer(sims[other]->stationPort());
        peer.send(frame(11, {unlockValue}));
        EXPECT_EQ(peer.receive(4), "NAK\n") << "set " << other << " after set a was killed";
        peer.send(frame(1));
        EXPECT_EQ(peer.receive(4), "ACK\n") << "set " << other << " after set a was killed";
    }

    // What the killed simulator held is free again: its kernel locks went with it.
    SimProcess again({"--set-dir", dir / "a", "--station-link", dir / "a.tty"});
    SerialPeer peer(again.stationPort());
    peer.send(frame(11, {challengeNumber}));
    EXPECT_EQ(peer.receive(38).substr(0, 6), challengeStart);
    for (std::size_t other : {1u, 2u}) EXPECT_EQ(sims[other]->stop(), 0);
    EXPECT_EQ(again.stop(), 0);
}

struct Refusal {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
};

TEST(SimSets, WhatALiveSimulatorHoldsIsRefusedWithStatusOne) {
    const TempFolder dir;
    const std::string setDir = dir / "set";
    const std::string link = dir / "tv";
    SimProcess live({"--set-dir", setDir, "--station-link", link});
    const Refusal refusals[] = {
        {"the same set folder", {"--set-dir", setDir}, "is in use by a live simulator"},
        {"the same station link", {"--station-link", link}, "is held by a live simulator"},
        {"the factory flow in the same set folder",
         {"--set-dir", setDir, "--factory-flow", dir.path()},
         "is in use by a live simulator"},
    };
    for (const auto& refusal : refusals) {
        const auto result = toolstest::run(TAVO_TV_SIM_PROGRAM, refusal.arguments);
        EXPECT_EQ(result.status, 1) << refusal.what;
        EXPECT_THAT(result.err, HasSubstr(refusal.message)) << refusal.what;
        EXPECT_EQ(result.out, "") << refusal.what;
    }
    // The live simulator kept its line and its link.
    EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
    SerialPeer peer(live.stationPort());
    peer.send(frame(11, {challengeNumber}));
    EXPECT_EQ(peer.receive(38).substr(0, 6), challengeStart);
    EXPECT_EQ(live.stop(), 0);
}

class SimStop : public testing::TestWithParam<int> {};

TEST_P(SimStop, StopsTheConsoleRestoresTheLineAndExitsZero) {
    SimProcess sim;
    SerialPeer peer(sim.stationPort());
    peer.send(frame(11, {unlockValue}));
    ASSERT_EQ(peer.receive(4), "NAK\n");
    std::vector<std::string> printed;
    EXPECT_EQ(sim.stop(GetParam(), &printed), 0);
    EXPECT_THAT(printed, testing::IsSupersetOf({"Cus Uart1 Debug Exit!", "serial line settings restored"}));
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), "serial line settings restored");
}

INSTANTIATE_TEST_SUITE_P(Signals, SimStop, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

TEST(SimStationLink, TheLinkIsTheAnnouncedPortAndGoesWithTheSimulator) {
    tavotest::TempFolder dir("tavo-sim");
    const std::string link = dir / "tv";
    {
        SimProcess sim({"--station-link", link});
        EXPECT_EQ(sim.stationPort(), link);
        SerialPeer peer(link);
        peer.send(frame(11, {challengeNumber}));
        EXPECT_EQ(peer.receive(38).size(), 38u);
        EXPECT_EQ(sim.stop(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_FALSE(std::filesystem::exists(link + ".lock"));
}

TEST(SimStationLink, ALinkIntoAFolderThatDoesNotExistFailsAndMakesNoFolder) {
    TempFolder dir;
    const std::string missing = dir / "missing";
    const auto result = toolstest::run(TAVO_TV_SIM_PROGRAM, {"--station-link", missing + "/tv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("there is no folder " + missing));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(SimStationLink, AFileInTheWayIsLeftAloneAndTheSimulatorFails) {
    tavotest::TempFolder dir("tavo-sim");
    const std::string file = dir / "not-a-link";
    std::ofstream(file) << "keep me";
    const auto result = toolstest::run(TAVO_TV_SIM_PROGRAM, {"--station-link", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(file + " is in the way"));
    EXPECT_EQ(result.out, "");
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

struct UsageCase {
    std::vector<std::string> arguments;
    int status;
    const char* message;
};

TEST(SimUsage, BadCommandLinesAreRefusedWithStatusTwo) {
    const UsageCase cases[] = {
        {{"--bogus"}, 2, "not expected: --bogus"},
        {{"--station-link"}, 2, "--station-link: 1 required PATH missing"},
        {{"--set-dir", ""}, 2, "an empty path"},
        {{"--factory-flow", "a", "--station-link", "b"}, 2, "--station-link excludes --factory-flow"},
        {{"--make-sample-medium", "a", "--set-dir", "b"}, 2, "excludes"},
    };
    for (const auto& usage : cases) {
        const auto result = toolstest::run(TAVO_TV_SIM_PROGRAM, usage.arguments);
        EXPECT_EQ(result.status, usage.status) << usage.message;
        EXPECT_THAT(result.err, HasSubstr(usage.message));
        EXPECT_THAT(result.err, HasSubstr("usage: tavo-tv-sim"));
    }
    const auto help = toolstest::run(TAVO_TV_SIM_PROGRAM, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, testing::AllOf(HasSubstr("station port: PATH"), HasSubstr("--set-dir DIR"),
                                         HasSubstr("Exit status: 0 done, 1 failed")));
    const auto version = toolstest::run(TAVO_TV_SIM_PROGRAM, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.out, testing::MatchesRegex("tavo-tv-sim [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
