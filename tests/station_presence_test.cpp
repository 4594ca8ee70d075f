// A set's presence at a fixture of a continuous line: its console's start line, heard
// also when it comes in pieces, and the probe that a silent line leaves unanswered.
#include <gtest/gtest.h>

#include <ostream>

#include "PtyLine.h"
#include "SerialPort.h"
#include "SetPresence.h"
#include "Station.h"
#include "StationSecrets.h"
#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;

class Presence : public testing::Test {
protected:
    tavotest::TempFolder folder{"tavo-presence"};
    tavotest::PtyLine line{folder / "tty"};
    SerialPort port{line.devicePath(), 115200};
    const StationSecrets secrets = StationSecrets::fromBuild();
    std::ostream nowhere{nullptr};
    Station station{port, secrets, {}, nowhere};
    SetPresence presence{station, secrets};
};

TEST_F(Presence, TheStartLineIsHeardWhenItComesInTwoReads) {
    line.send("boot log\r\ncus uart debug te");
    EXPECT_FALSE(presence.heardStart(port, Port::Clock::now() + 200ms));
    line.send("st loop start\r\n");
    EXPECT_TRUE(presence.heardStart(port, Port::Clock::now() + 10s));
}

TEST_F(Presence, ASilentLineLeavesTheProbeUnanswered) {
    EXPECT_FALSE(presence.answers());
    // What the probe sent: a challenge, never the unlock value, which would unlock the set.
    const std::string sent = line.receiveUntilQuiet();
    int number = -1;
    for (int n = 0; n < 256 && number < 0; ++n) {
        if (sent == tavotest::frame(factoryprotocol::Command::Unlock, {static_cast<std::uint8_t>(n)}))
            number = n;
    }
    ASSERT_GE(number, 0) << "not a challenge frame";
    EXPECT_NE(number, secrets.unlockValue());
}

}  // namespace
