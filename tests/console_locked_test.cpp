// The factory protocol as a station sees it before the set is unlocked. This suite
// never sends the unlock value: the unlock flag lasts for the whole process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ConsoleExchange.h"
#include "ConsoleOnLine.h"
#include "ConsoleThread.h"
#include "PtyLine.h"
#include "TavoSecretConfig.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostSim.h"

namespace {

using consoletest::answerBeforeProbe;
using consoletest::Exchange;
using consoletest::replyTo;
using consoletest::withWrongCheck;
using tavotest::frame;

// Built from a range, so zero bytes are kept; a plain literal would end at the first one.
std::string bytes(std::initializer_list<std::uint8_t> values) {
    return std::string(values.begin(), values.end());
}

class LockedConsole : public consoletest::ConsoleOnLine {
protected:
    // Each test gets a freshly started loop, but the lock state is shared by all of them.
    void SetUp() override { start(); }
};

TEST_F(LockedConsole, AnswersAsTheStationExpects) {
    // The marker is judged first: without it even a wrong sum stays unanswered. With it, a bad
    // header or sum brings "NAK\n", and a good frame is met with silence as long as the set is
    // locked.
    const std::vector<Exchange> exchanges = {
        {"no marker", bytes({0x89, 0x00, 0x01, 0x76}), ""},
        {"no marker and a wrong sum", bytes({0x89, 0x12, 0x01, 0x00}), ""},
        {"no marker and no header", bytes({0x55, 0x55, 0x55, 0x55}), ""},
        {"header of a three-byte frame", bytes({0x69, 0xFE, 0x01, 0x97}), "NAK\n"},
        {"header with other low bits", bytes({0x8A, 0xFE, 0x01, 0x76}), "NAK\n"},
        {"wrong sum", withWrongCheck(frame(1)), "NAK\n"},
        {"wrong sum of a long frame", withWrongCheck(frame(3, {1, 2})), "NAK\n"},
        {"good frame, command 1", frame(1), ""},
        {"good frame, command 3", frame(3, {0x10, 0x01}), ""},
        {"good seven-byte frame", frame(12, {1, 2, 3}), ""},
        {"bytes past the announced length are outside the sum", frame(1) + "\x55", ""},
        {"two frames in one read: only the first is checked",
         withWrongCheck(frame(1)) + withWrongCheck(frame(2)), "NAK\n"},
        {"a good frame hides a bad one behind it", frame(1) + withWrongCheck(frame(2)), ""},
    };
    // All exchanges share one running loop, so each also shows that the one before left nothing
    // behind.
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.situation);
        EXPECT_EQ(answerBeforeProbe(line, e.sent), e.answer);
    }
}

// The cast is needed because isdigit is undefined for negative char values. Capital letters are
// refused.
bool isLowerHex(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }

TEST_F(LockedConsole, ChallengeIsAnsweredWithItsDigitsAndADigest) {
    struct Challenge {
        std::uint8_t value;
        const char* digits;
    };
    // The digits are the value modulo 100, padded to two places: 123 gives "23", 255 gives "55"
    // and 7 gives "07".
    for (const Challenge& c : {Challenge{7, "07"}, Challenge{40, "40"}, Challenge{123, "23"},
                               Challenge{255, "55"}, Challenge{0, "00"}}) {
        // Sending this value would unlock the set for the rest of the process and spoil the other
        // tests.
        if (c.value == TAVO_UNLOCK_VALUE) continue;
        SCOPED_TRACE(c.digits);
        const std::string reply = replyTo(line, frame(11, {c.value}), 38);
        ASSERT_EQ(reply.size(), 38u) << "two digits, quoted digits, 32 hex digits, no line end";
        // For 7 the reply starts with 07"07", which is 2 + 4 = 6 characters; the 32 digest digits
        // make it 38.
        EXPECT_EQ(reply.substr(0, 6), std::string(c.digits) + '"' + c.digits + '"');
        const std::string digest = reply.substr(6);
        EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), isLowerHex)) << digest;
    }
    // An unlocked set would answer this frame with "ACK\n".
    EXPECT_EQ(answerBeforeProbe(line, frame(1)), "") << "a challenge must not unlock";
}

TEST_F(LockedConsole, RestartedLoopIsStillLocked) {
    // The old loop has to be gone before a new one is started on the same line.
    loop.reset();
    start();
    EXPECT_EQ(answerBeforeProbe(line, frame(1)), "");
    // Proves that the loop is alive, so the silence just before came from the lock.
    EXPECT_EQ(answerBeforeProbe(line, withWrongCheck(frame(1))), "NAK\n");
}

}  // namespace
