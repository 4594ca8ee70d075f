// The simulated line at wire speed: the arithmetic of one direction of the wire, and a
// paced simulator whose replies take at least the time the bytes take on a real line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "PtyLine.h"
#include "SerialPeer.h"
#include "SimProcess.h"
#include "TavoSecretConfig.h"
#include "WirePacer.h"

namespace {

using tavotest::frame;
using testing::StartsWith;
using toolstest::SerialPeer;
using toolstest::SimProcess;
using Clock = WirePacer::Clock;
using namespace std::chrono_literals;

// A wire whose byte takes 100 ns, so that the times below read easily.
constexpr Clock::duration byteTime = 100ns;

// A moment counted from the clock's epoch. The pacer is handed its time by the caller, so the
// scenarios need no sleeping and no real clock.
Clock::time_point at(std::int64_t nanoseconds) {
    return Clock::time_point(std::chrono::nanoseconds(nanoseconds));
}

// Turns a time back into a plain number that compares and prints readably; no time stays no time.
std::optional<std::int64_t> nanosecondsOf(std::optional<Clock::time_point> time) {
    if (!time) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time->time_since_epoch()).count();
}

// One call of carry: the moment, the bytes put on the wire, the bytes expected off it in the same
// call, and what nextEnd says afterwards.
struct Step {
    std::int64_t at;
    std::string sent;
    std::string comesOff;
    // When the oldest byte still on the wire ends; empty once the wire is idle.
    std::optional<std::int64_t> nextEnd;
};

// The steps run in order on one wire, each building on the bytes that earlier steps left there.
struct Scenario {
    const char* what;
    Clock::duration byteTime;
    std::vector<Step> steps;
};

// A byte ends one byte time after the later of its sending and the end of the byte before it, and
// is off the wire at that very moment. In the sixth scenario "ab" ends at 100 and 200; "cd", sent
// at 150, queues behind to end at 300 and 400, so a look at 399 yields "bc".
const Scenario scenarios[] = {
    {"a byte on an idle wire starts at once and comes off when it ends",
     byteTime,
     {{1000, "a", "", 1100}, {1099, "", "", 1100}, {1100, "", "a", std::nullopt}}},
    {"a burst comes off one byte time apart",
     byteTime,
     {{0, "abc", "", 100}, {150, "", "a", 200}, {299, "", "b", 300}, {300, "", "c", std::nullopt}}},
    {"bytes sent while the wire is busy start when the ones before them end",
     byteTime,
     {{0, "ab", "", 100}, {50, "c", "", 100}, {250, "", "ab", 300}, {300, "", "c", std::nullopt}}},
    {"after a gap a byte starts at once, not behind the bytes that have ended",
     byteTime,
     {{0, "a", "", 100}, {500, "b", "a", 600}, {599, "", "", 600}, {600, "", "b", std::nullopt}}},
    {"a late look takes off everything that has ended, in order",
     byteTime,
     {{0, "abcd", "", 100}, {10, "ef", "", 100}, {1000, "", "abcdef", std::nullopt}}},
    {"a burst on a wire that is still busy queues behind all of it",
     byteTime,
     {{0, "ab", "", 100}, {150, "cd", "a", 200}, {399, "", "bc", 400}, {400, "", "d", std::nullopt}}},
    {"without pacing every byte comes off as it is sent",
     Clock::duration::zero(),
     {{0, "abc", "abc", std::nullopt}, {0, "d", "d", std::nullopt}, {5, "", "", std::nullopt}}},
};

TEST(WirePacer, BytesComeOffOneByteTimeApartAndNeverEarly) {
    for (const auto& scenario : scenarios) {
        WirePacer wire(scenario.byteTime);
        for (const auto& step : scenario.steps) {
            SCOPED_TRACE(testing::Message() << scenario.what << ", at " << step.at << " ns");
            // carry comes first, since nextEnd is expected to tell the state after this step's
            // bytes have gone on and come off.
            EXPECT_EQ(wire.carry(step.sent, at(step.at)), step.comesOff);
            EXPECT_EQ(nanosecondsOf(wire.nextEnd()), step.nextEnd);
        }
    }
}

TEST(WirePacer, TheLinesByteTimeIsTenBitsAt115200BaudRoundedUp) {
    // Ten bits at 115200 baud last 10/115200 s, about 86805.56 ns; the bounds are the whole
    // nanoseconds on either side.
    EXPECT_GE(WirePacer::lineByteTime, 86805ns);
    EXPECT_LE(WirePacer::lineByteTime, 86806ns);
}

TEST(WirePacer, AFullWireHasRoomAgainOnceItsOldestByteHasEnded) {
    WirePacer wire(byteTime);
    // One byte short of full, all sent at 0: the first ends at 100 ns and the second at 200, so
    // the look at 100 frees exactly one place.
    wire.carry(std::string(WirePacer::capacity - 1, 'x'), at(0));
    EXPECT_TRUE(wire.hasRoom());
    wire.carry("y", at(0));
    EXPECT_FALSE(wire.hasRoom());
    EXPECT_EQ(wire.carry("", at(100)), "x");
    EXPECT_TRUE(wire.hasRoom());
}

constexpr std::uint8_t unlockValue = TAVO_UNLOCK_VALUE;
// Must differ from the unlock value, as both go out in frame 11 and only the value tells them
// apart. It must also be a single digit, because the expected reply is built with '0' +
// challengeNumber.
constexpr std::uint8_t challengeNumber = unlockValue == 7 ? 8 : 7;

struct Exchange {
    const char* what;
    std::string frame;
    // Only the start is compared, so a reply may go on with text that is not fixed here, as the
    // challenge's does after two characters.
    std::string replyStart;
    // The whole reply's length: how much to wait for. For the white-balance read it is six times
    // "1024 ", a newline and "ACK\n": 30 + 1 + 4 = 35.
    std::size_t replySize;
};

// Times are only bounded below: a busy machine may make any exchange slower.
TEST(SimWirePacing, EachExchangeTakesAtLeastItsFrameAndItsReplyOnTheWire) {
    SimProcess sim({"--wire-pacing"});
    SerialPeer peer(sim.stationPort());
    const Exchange exchanges[] = {
        {"unlock", frame(11, {unlockValue}), "NAK\n", 4},
        {"white-balance read", frame(2), "1024 1024 1024 1024 1024 1024 \nACK\n", 35},
        {"challenge", frame(11, {challengeNumber}), std::string("0") + char('0' + challengeNumber), 42},
    };
    for (const auto& exchange : exchanges) {
        // Taken before the frame is sent, so that the frame's own time on the wire counts.
        const auto sent = Clock::now();
        peer.send(exchange.frame);
        const std::string reply = peer.receive(exchange.replySize);
        const auto elapsed = Clock::now() - sent;
        // The time bounds grow with the bytes received; a reply cut short would lower them, so its
        // size is settled first.
        ASSERT_EQ(reply.size(), exchange.replySize) << exchange.what;
        EXPECT_THAT(reply, StartsWith(exchange.replyStart)) << exchange.what;
        // The frame crosses the station's wire, then the reply the console's.
        const auto bytes = static_cast<Clock::rep>(exchange.frame.size() + reply.size());
        EXPECT_GE(elapsed, WirePacer::lineByteTime * bytes) << exchange.what;
        // A second bound that does not lean on lineByteTime, so a wrong constant there cannot hide
        // missing pacing: the challenge's 42 bytes need at least 3.6 ms.
        EXPECT_GE(elapsed, std::chrono::nanoseconds(86800) * static_cast<Clock::rep>(reply.size()))
            << exchange.what;
    }
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
