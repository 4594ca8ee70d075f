// The frame reader once the command set is unlocked. The flag never clears, so every
// test unlocks first (a repeated unlock changes nothing) and the locked behaviour has
// an executable of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ConsoleReplies.h"
#include "PtyLine.h"
#include "TavoSecretConfig.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace {

using hostsim::Journal;
using picturetest::receiveBuffer;
using picturetest::repliesTo;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

constexpr unsigned char otherThanUnlock(unsigned char value) {
    return value == TAVO_UNLOCK_VALUE ? static_cast<unsigned char>(value + 100) : value;
}

class Unlocked : public ::testing::Test {
protected:
    Unlocked() { hostsim::control().picture = &picture; }

    void SetUp() override {
        // The unlocking frame goes on to the dispatcher, which refuses command 11.
        ASSERT_EQ(read(tavotest::frame(11, {TAVO_UNLOCK_VALUE})), "NAK\n");
        Journal::clear();
    }

    std::string read(const std::string& bytes) {
        auto buffer = receiveBuffer(bytes);
        return repliesTo(line, [&] { picture.UART_ExecTestCommand(buffer.data()); });
    }

    tavotest::PtyLine line;
    hostsim::HostSim sim;
    Tavo_Picture_Customer picture;
};

TEST_F(Unlocked, GoodFramesReachTheDispatcher) {
    EXPECT_EQ(read(tavotest::frame(1)), "ACK\n");
    EXPECT_EQ(read(tavotest::frame(9)), "NAK\n");
    EXPECT_EQ(read(tavotest::frame(7)), "ACK\n");
    EXPECT_EQ(hostsim::database().pictureModes[23].u32CurrentMode, 1u);
}

TEST_F(Unlocked, WhiteBalanceStepFrameIsCarriedOut) {
    hostsim::control().currentSource = static_cast<HXL_INPUT_SOURCE_TYPE>(16);
    hostsim::whiteBalanceWords(1, 23) = {2000, 2000, 2000, 2000, 2000, 2000};
    EXPECT_EQ(read(tavotest::frame(3, {0, 129})), "ACK\n");
    EXPECT_EQ(hostsim::whiteBalanceWords(1, 16).u16RedGain, 2016);
}

TEST_F(Unlocked, ChallengeIsStillAnsweredAndThenRefusedByTheDispatcher) {
    EXPECT_THAT(read(tavotest::frame(11, {otherThanUnlock(7)})), MatchesRegex("07\"07\"[0-9a-f]{32}NAK\n"));
}

TEST_F(Unlocked, RepeatedUnlockIsRefusedByTheDispatcherOnly) {
    EXPECT_EQ(read(tavotest::frame(11, {TAVO_UNLOCK_VALUE})), "NAK\n");
}

TEST_F(Unlocked, MalformedFramesDoNotReachTheDispatcher) {
    std::string noMarker = tavotest::frame(1);
    noMarker[1] = 0x7E;
    EXPECT_EQ(read(noMarker), "");
    std::string wrongSum = tavotest::frame(7);
    wrongSum[3] = static_cast<char>(wrongSum[3] + 1);
    EXPECT_EQ(read(wrongSum), "NAK\n");
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

TEST_F(Unlocked, OnlyTheFirstOfTwoFramesInOneReadIsRouted) {
    EXPECT_EQ(read(tavotest::frame(1) + tavotest::frame(7)), "ACK\n");
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

TEST_F(Unlocked, FourByteStepFrameTakesItsSecondArgumentFromTheByteAfterIt) {
    // Command 3 with L = 4: the check byte is the selector, the next byte the code.
    // The check byte is above 5, so the step is refused, but the words are stored back.
    std::string bytes = tavotest::frame(3);
    ASSERT_GT(static_cast<unsigned char>(bytes[3]), 5);
    bytes.push_back(static_cast<char>(129));
    EXPECT_EQ(read(bytes), "NAK\n");
    EXPECT_THAT(Journal::entriesStartingWith("SetWBGainOffsetEx"), ::testing::SizeIs(1));
    Journal::clear();
    bytes.back() = static_cast<char>(128);  // no change: no store at all
    EXPECT_EQ(read(bytes), "ACK\n");
    EXPECT_THAT(Journal::entriesStartingWith("SetWBGainOffsetEx"), IsEmpty());
}

}  // namespace
