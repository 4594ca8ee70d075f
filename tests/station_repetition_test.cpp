// The calibration's repetitions, command by command, against a set played by the test:
// what is safe to send again is sent again after a damaged reply, a NAK or a silence of
// a set that has answered; a command that moves the set from where it is (wb-step,
// backlight) or that nothing reads back (db-action, raw) is sent once; a locked set's
// silence is not repeated; and the same NAK every time ends as the set's refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRepeater.h"
#include "CommandTable.h"
#include "FactoryProtocol.h"
#include "PtyLine.h"
#include "SerialPort.h"
#include "Station.h"
#include "StationLink.h"
#include "StationPeer.h"
#include "StationSecrets.h"

namespace {

using namespace std::chrono_literals;
using stationtest::StationPeer;
using tavotest::frame;
using testing::HasSubstr;

class Repetition : public testing::Test {
protected:
    // Performs the request through the repeater while the test plays the set.
    std::future<Outcome> perform(const Request& request) {
        return std::async(std::launch::async, [this, request] { return repeater.perform(request); });
    }

    // The set receives the frame and answers.
    void answer(const std::string& expectedFrame, const std::string& reply) {
        EXPECT_EQ(peer.nextFrame(), expectedFrame);
        if (!reply.empty()) peer.send(reply);
    }

    // The set answers a ping, so that it is known to be unlocked.
    void unlocked() {
        auto pinged = perform(CommandTable::parse({"ping"}, secrets));
        answer(frame(1), "ACK\n");
        ASSERT_EQ(pinged.get().status, ExitStatus::Done);
    }

    StationPeer peer;
    const StationSecrets secrets = StationSecrets::fromBuild();
    SerialPort port{peer.port(), 115200};
    std::ostringstream out;
    Station station{port, secrets, {200ms, false}, out};
    std::vector<std::string> told;
    CommandRepeater repeater{station, [this](const std::string& line) { told.push_back(line); }};
};

struct OneShot {
    std::vector<std::string> words;
    std::string frame;
};

void PrintTo(const OneShot& c, std::ostream* os) { *os << c.words[0]; }

class NeverRepeated : public Repetition, public testing::WithParamInterface<OneShot> {};

// A damaged answer, a NAK, then a silence: each command is sent once, whatever came.
TEST_P(NeverRepeated, IsSentOnceWhateverTheAnswer) {
    unlocked();
    for (const std::string reply : {"ACX\n", "NAK\n", ""}) {
        auto outcome = perform(CommandTable::parse(GetParam().words, secrets));
        answer(GetParam().frame, reply);
        EXPECT_NE(outcome.get().status, ExitStatus::Done) << reply;
        EXPECT_EQ(repeater.repetitions(), 0u);
    }
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(peer.leftOver(), "");
}

INSTANTIATE_TEST_SUITE_P(Commands, NeverRepeated,
                         testing::Values(OneShot{{"wb-step", "2", "3"}, frame(3, {2, 131})},
                                         OneShot{{"backlight", "+3"}, frame(12, {0, 131})},
                                         OneShot{{"db-action"}, frame(5)}),
                         [](const auto& info) {
                             std::string name = info.param.words[0];
                             for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

struct Cure {
    const char* what;
    std::string first;  // the first answer: "" for none
    const char* told;   // what the repetition says of it
};

void PrintTo(const Cure& c, std::ostream* os) { *os << c.what; }

class SafelyRepeated : public Repetition, public testing::WithParamInterface<Cure> {};

TEST_P(SafelyRepeated, IsSentAgainAndTold) {
    unlocked();
    auto outcome = perform(CommandTable::selectSource(2));
    answer(frame(4, {2}), GetParam().first);
    answer(frame(4, {2}), "ACK\n");
    EXPECT_EQ(outcome.get().status, ExitStatus::Done);
    EXPECT_EQ(repeater.repetitions(), 1u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], HasSubstr("source 2: repeating (2 of 3): "));
    EXPECT_THAT(told[0], HasSubstr(GetParam().told));
    EXPECT_EQ(peer.leftOver(), "");
}

INSTANTIATE_TEST_SUITE_P(Failures, SafelyRepeated,
                         testing::Values(Cure{"damaged", "ACX\n", "unexpected reply \"ACX\\n\""},
                                         Cure{"refused", "NAK\n", "NAK"},
                                         Cure{"silent", "", "no complete reply within 200 ms"}),
                         [](const auto& info) { return std::string(info.param.what); });

// The set refuses every time: the command ends as the set's own refusal, not the wire's.
TEST_F(Repetition, TheSameNakEveryTimeIsTheSetsRefusal) {
    unlocked();
    auto outcome = perform(CommandTable::colourTemperature(1));
    for (unsigned attempt = 0; attempt < CommandRepeater::attempts; ++attempt) answer(frame(6, {1}), "NAK\n");
    const Outcome ended = outcome.get();
    EXPECT_EQ(ended.status, ExitStatus::Refused);
    EXPECT_FALSE(repeater.wireFailure(ended));
    EXPECT_EQ(told.size(), CommandRepeater::attempts - 1);
    EXPECT_EQ(peer.leftOver(), "");
}

// A damaged answer every time: the wire's failure, as its last attempt ended.
TEST_F(Repetition, ADamagedAnswerEveryTimeIsTheWires) {
    unlocked();
    auto outcome = perform(CommandTable::readWords());
    for (unsigned attempt = 0; attempt < CommandRepeater::attempts; ++attempt) answer(frame(2), "ACX\n");
    const Outcome ended = outcome.get();
    EXPECT_EQ(ended.status, ExitStatus::UnexpectedReply);
    EXPECT_TRUE(repeater.wireFailure(ended));
    EXPECT_EQ(peer.leftOver(), "");
}

// Before the set has answered, its silence may be a locked set's: nothing is sent again,
// and the unlock (the handshake) after a silence neither.
TEST_F(Repetition, ALockedSetsSilenceIsNotRepeated) {
    for (const Request& request : {CommandTable::readWords(), CommandTable::unlock(secrets)}) {
        auto outcome = perform(request);
        EXPECT_EQ(peer.nextFrame().size(), request.frame.size());
        const Outcome ended = outcome.get();
        EXPECT_EQ(ended.status, ExitStatus::NoReply);
        EXPECT_FALSE(repeater.wireFailure(ended));
    }
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(peer.leftOver(), "");
}

// The unlock is sent again after a damaged answer, and not after the set's challenge,
// its word that the value is not its own.
TEST_F(Repetition, TheUnlockIsSentAgainOnlyAfterADamagedAnswer) {
    const Request unlock = CommandTable::unlock(secrets);
    auto outcome = perform(unlock);
    answer(unlock.frame, "NAX\n");
    answer(unlock.frame, "NAK\n");
    EXPECT_EQ(outcome.get().status, ExitStatus::Done);
    EXPECT_EQ(repeater.repetitions(), 1u);
    EXPECT_EQ(peer.leftOver(), "");
}

// A late answer to the attempt before is not taken for the repetition's: the station
// waits until the line is quiet before it sends again.
TEST_F(Repetition, ALateAnswerIsNotTakenForTheRepetitions) {
    unlocked();
    auto outcome = perform(CommandTable::selectSource(1));
    answer(frame(4, {1}), "");
    // After the 200 ms timeout, within the line's quiet gap.
    std::this_thread::sleep_for(240ms);
    peer.send("NAK\n");
    answer(frame(4, {1}), "ACK\n");
    EXPECT_EQ(outcome.get().status, ExitStatus::Done);
    EXPECT_EQ(repeater.repetitions(), 1u);
    EXPECT_EQ(peer.leftOver(), "");
}

struct GoneCase {
    const char* name;
    std::vector<std::string> replies;  // to the three attempts
    bool lost;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class SetGone : public Repetition, public testing::WithParamInterface<GoneCase> {};

// A set that starts again mid-session is locked, so silent, and writes its start line
// once: whichever attempt it answers so, the link takes the set for gone, to be waited
// for, not for a wire that damaged a reply.
TEST_P(SetGone, TheLinkTellsAGoneSetFromADamagedReply) {
    StationLink link(station, secrets);
    auto unlocked = std::async(std::launch::async, [&link] { link.unlock(); });
    answer(CommandTable::unlock(secrets).frame, "NAK\n");
    unlocked.get();
    auto selected = std::async(std::launch::async, [&link] { link.selectSource(3); });
    for (const std::string& reply : GetParam().replies) answer(CommandTable::selectSource(3).frame, reply);
    EXPECT_THROW(selected.get(), LinkError);
    EXPECT_EQ(link.setLost(), GetParam().lost);
    EXPECT_EQ(peer.leftOver(), "");
}

constexpr const char* startLine = factoryprotocol::startLine;

INSTANTIATE_TEST_SUITE_P(Replies, SetGone,
                         testing::Values(GoneCase{"StartLineLast", {"", "", startLine}, true},
                                         GoneCase{"StartLineThenSilent", {startLine, "", ""}, true},
                                         GoneCase{"Silent", {"", "", ""}, true},
                                         GoneCase{"DamagedEveryTime", {"ACX\n", "ACX\n", "ACX\n"}, false},
                                         GoneCase{"RefusedEveryTime", {"NAK\n", "NAK\n", "NAK\n"}, false}),
                         [](const testing::TestParamInfo<GoneCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
