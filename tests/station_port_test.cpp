// The station's serial port: opened raw at the chosen speed, 8N1 without flow
// control, held by one station at a time, put back as it was found, and failures
// reported with the port and the cause.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "PtyLine.h"
#include "StationPeer.h"
#include "StationRun.h"

namespace {

using stationtest::StationPeer;
using stationtest::StationRun;
using tavotest::frame;
using testing::HasSubstr;
using testing::Not;

TEST(StationPort, AMissingPortIsStatusFourNamingThePortAndTheCause) {
    auto finished = stationtest::runStation({"--port", "/nonexistent/ttyUSB9", "ping"});
    EXPECT_EQ(finished.status, 4);
    EXPECT_THAT(finished.err, HasSubstr("/nonexistent/ttyUSB9: cannot open: No such file or directory"));
}

TEST(StationPort, AFileThatIsNoTerminalIsStatusFour) {
    StationPeer peer;
    std::string file = peer.writeFile("plain", "");
    auto finished = stationtest::runStation({"--port", file, "ping"});
    EXPECT_EQ(finished.status, 4);
    EXPECT_THAT(finished.err, HasSubstr(file + ": not a serial device"));
}

struct Speed {
    std::vector<std::string> options;
    speed_t code;
};

class StationLineSettings : public testing::TestWithParam<Speed> {};

// Whether a pseudo-terminal here keeps the speed at all: user-mode emulators of
// another architecture translate only some speed codes.
bool lineKeepsSpeed(tavotest::PtyLine& line, speed_t code) {
    termios attributes = line.attributes();
    cfsetispeed(&attributes, code);
    cfsetospeed(&attributes, code);
    line.setAttributes(attributes);
    const termios back = line.attributes();
    return cfgetispeed(&back) == code && cfgetospeed(&back) == code;
}

TEST_P(StationLineSettings, AreRawEightNOneWithoutFlowControl) {
    StationPeer peer;
    const termios found = peer.line().attributes();
    if (!lineKeepsSpeed(peer.line(), GetParam().code)) {
        GTEST_SKIP() << "this machine's pseudo-terminals cannot carry that speed";
    }
    peer.line().setAttributes(found);
    std::vector<std::string> arguments{"--port", peer.port()};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.emplace_back("ping");
    StationRun run(arguments);
    ASSERT_EQ(peer.nextFrame(), frame(1));

    // The station is now waiting for its reply on the line set up for it.
    termios line = peer.line().attributes();
    EXPECT_EQ(cfgetispeed(&line), GetParam().code);
    EXPECT_EQ(cfgetospeed(&line), GetParam().code);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);

    peer.send("ACK\n");
    EXPECT_EQ(run.wait(), 0) << run.err();
}

INSTANTIATE_TEST_SUITE_P(Speeds, StationLineSettings,
                         testing::Values(Speed{{}, B115200}, Speed{{"--baud", "9600"}, B9600},
                                         Speed{{"--baud=921600"}, B921600}));

TEST(StationPort, TheLinesSettingsAreRestoredAtExit) {
    StationPeer peer;
    termios cooked = peer.line().attributes();
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_cflag = (cooked.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
    cooked.c_cc[VMIN] = 4;
    cooked.c_cc[VTIME] = 2;
    cfsetispeed(&cooked, B38400);
    cfsetospeed(&cooked, B38400);
    peer.line().setAttributes(cooked);
    const termios before = peer.line().attributes();

    StationRun run({"--port", peer.port(), "ping"});
    ASSERT_EQ(peer.nextFrame(), frame(1));
    peer.send("ACK\n");
    ASSERT_EQ(run.wait(), 0) << run.err();

    const termios after = peer.line().attributes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(StationPort, ASecondStationOnTheSameLineIsRefusedAndTheFirstGoesOn) {
    StationPeer peer;
    StationRun first({"--port", peer.port(), "ping"});
    ASSERT_EQ(peer.nextFrame(), frame(1));

    auto second = stationtest::runStation({"--port", peer.port(), "nop"});
    EXPECT_EQ(second.status, 4);
    EXPECT_THAT(second.err, HasSubstr(peer.port() + ": in use by "));

    peer.send("ACK\n");
    EXPECT_EQ(first.wait(), 0) << first.err();
    EXPECT_EQ(peer.leftOver(), "");
}

TEST(StationPort, TheLineIsFreeAgainOnceAStationHasEnded) {
    StationPeer peer;
    for (int session = 0; session < 2; ++session) {
        StationRun run({"--port", peer.port(), "ping"});
        ASSERT_EQ(peer.nextFrame(), frame(1)) << session;
        peer.send("ACK\n");
        EXPECT_EQ(run.wait(), 0) << run.err();
    }
}

TEST(StationPort, AFrameTheSetNeverReadsDoesNotHoldTheStationAtExit) {
    StationPeer peer;
    auto finished = stationtest::runStation({"--port", peer.port(), "--timeout", "100", "ping"});
    EXPECT_EQ(finished.status, 3);
}

TEST(StationPort, AHangUpDuringTheWaitIsStatusFour) {
    StationPeer peer;
    std::string port = peer.port();
    StationRun run({"--port", port, "--timeout", "5000", "ping"});
    ASSERT_EQ(peer.nextFrame(), frame(1));
    peer.hangUp();
    EXPECT_EQ(run.wait(), 4);
    EXPECT_THAT(run.err(), HasSubstr(port + ": the line hung up"));
}

// The lock names whoever holds it; only a station is called a station.
TEST(StationPort, APortAnotherProgramHasLockedNamesThatProgram) {
    StationPeer peer;
    const int held = ::open(peer.port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);

    auto finished = stationtest::runStation({"--port", peer.port(), "ping"});
    ::close(held);
    EXPECT_EQ(finished.status, 4);
    EXPECT_THAT(finished.err, HasSubstr(peer.port() + ": in use by " + self + " (process " +
                                        std::to_string(::getpid()) + ")"));
    EXPECT_THAT(finished.err, Not(HasSubstr("station (")));
    EXPECT_EQ(peer.leftOver(), "");
}

}  // namespace
