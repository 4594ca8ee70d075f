// The factory protocol once a station has unlocked the set. Every test unlocks first:
// the unlock frame is answered "NAK\n" whether or not the flag was already set, so
// the results do not depend on the order of the tests.
#include <gtest/gtest.h>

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
using consoletest::sendAlone;
using consoletest::withWrongCheck;
using tavotest::frame;

std::string unlockFrame() { return frame(11, {static_cast<std::uint8_t>(TAVO_UNLOCK_VALUE)}); }

class UnlockedConsole : public consoletest::ConsoleOnLine {
protected:
    void SetUp() override {
        start();
        ASSERT_EQ(replyTo(line, unlockFrame(), 4), "NAK\n");
    }
};

TEST_F(UnlockedConsole, DispatchesGoodFrames) {
    const std::vector<Exchange> exchanges = {
        {"the unlock frame itself", unlockFrame(), "NAK\n"},
        {"command 1", frame(1), "ACK\n"},
        {"command 8", frame(8), "ACK\n"},
        {"command 9", frame(9), "NAK\n"},
        {"command 0", frame(0), "NAK\n"},
        {"command 1 in a seven-byte frame", frame(1, {0, 0, 0}), "ACK\n"},
        {"wrong sum", withWrongCheck(frame(1)), "NAK\n"},
        {"no marker", std::string("\x89\x00\x01\x76", 4), ""},
        {"two frames in one read: only the first", frame(1) + frame(9), "ACK\n"},
        {"two frames in one read, the other way round", frame(9) + frame(1), "NAK\n"},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.situation);
        EXPECT_EQ(answerBeforeProbe(line, e.sent), e.answer);
    }
}

TEST_F(UnlockedConsole, ChallengeIsAnsweredThenRefusedByTheDispatcher) {
    const bool sevenUnlocks = TAVO_UNLOCK_VALUE == 7;
    const std::string digits = sevenUnlocks ? "08" : "07";
    const std::string reply = replyTo(line, frame(11, {std::uint8_t{sevenUnlocks ? 8 : 7}}), 42);
    ASSERT_EQ(reply.size(), 42u) << "the 38-byte challenge reply, then the dispatcher's";
    EXPECT_EQ(reply.substr(0, 6), digits + '"' + digits + '"');
    EXPECT_EQ(reply.substr(38), "NAK\n");
}

// Sends a frame in pieces, each in a read of its own, and returns the answer. On a
// busy machine this thread can be held up between two pieces for longer than the
// console waits for the rest of a frame; the console then rightly answers "NAK\n" and
// the attempt is repeated.
std::string sendInPieces(tavotest::PtyLine& line, const std::vector<std::string>& pieces,
                         const std::string& expected) {
    std::string answer;
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) sendAlone(line, pieces[i]);
        answer = replyTo(line, pieces.back(), expected.size());
        if (answer != "NAK\n") break;
    }
    return answer;
}

TEST_F(UnlockedConsole, FrameSplitOverReadsIsCompletedAndAnsweredOnce) {
    const std::string whole = frame(1);
    const std::string seven = frame(1, {0, 0, 0});
    struct Split {
        const char* name;
        std::vector<std::string> pieces;
    };
    const std::vector<Split> splits = {
        {"header, then the rest", {whole.substr(0, 1), whole.substr(1)}},
        {"header and marker, then the rest", {whole.substr(0, 2), whole.substr(2)}},
        {"all but the check byte, then the check byte", {whole.substr(0, 3), whole.substr(3)}},
        {"one byte per read",
         {seven.substr(0, 1), seven.substr(1, 1), seven.substr(2, 1), seven.substr(3, 1), seven.substr(4, 1),
          seven.substr(5, 1), seven.substr(6, 1)}},
        {"the last piece brings a second frame", {whole.substr(0, 2), whole.substr(2) + frame(9)}},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(sendInPieces(line, s.pieces, "ACK\n"), "ACK\n");
    }
}

TEST_F(UnlockedConsole, IncompleteFrameIsRefusedAfterTheGapAndTheNextStartsClean) {
    const std::vector<std::string> starts = {"\x89", "\x89\xFE", std::string("\xC9\xFE\x03\x00", 4)};
    for (const std::string& start : starts) {
        SCOPED_TRACE(start.size());
        EXPECT_EQ(replyTo(line, start, 4), "NAK\n");
        EXPECT_EQ(answerBeforeProbe(line, frame(1)), "ACK\n");
    }
}

TEST_F(UnlockedConsole, LateRestOfARefusedFrameIsDroppedSilently) {
    const std::string whole = frame(1);
    ASSERT_EQ(replyTo(line, whole.substr(0, 3), 4), "NAK\n");
    // The byte lands at the buffer's start with the refused frame's marker still
    // behind it; it must not be judged as a frame with a bad header.
    EXPECT_EQ(answerBeforeProbe(line, whole.substr(3)), "");
}

TEST_F(UnlockedConsole, StartThatCannotBecomeAFrameIsNotHeld) {
    // A header with a wrong marker is passed over at once, so the frame right behind it
    // in the next read is answered without waiting for the gap.
    sendAlone(line, std::string("\xA9\x00", 2));
    EXPECT_EQ(replyTo(line, frame(1), 4), "ACK\n");
}

TEST_F(UnlockedConsole, UnlockSurvivesARestart) {
    loop.reset();
    start();
    EXPECT_EQ(answerBeforeProbe(line, frame(1)), "ACK\n");
}

}  // namespace
