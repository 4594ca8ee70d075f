// unlock and challenge: the unlock value and the key from their files (or the build),
// the 38-byte challenge reply checked against the key, the dispatcher's "NAK\n" that
// follows it on an unlocked set, and neither secret ever shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PtyLine.h"
#include "StationPeer.h"
#include "StationRun.h"
#include "TavoSecretConfig.h"

namespace {

using namespace std::chrono_literals;

using stationtest::StationPeer;
using stationtest::StationRun;
using tavotest::frame;
using testing::HasSubstr;
using testing::Not;

// With the standard MD5 initial words as the key the digest is plain MD5, so the
// published MD5 of the challenge text is the reply a genuine set gives.
constexpr const char* standardKey = "0x67452301,0xefcdab89,0x98badcfe,0x10325476\n";

std::string reply07() { return "07\"07\"d72d187df41e10ea7d9fcdc7f5909205"; }
// A set that does not know the unlock value 195 answers it as challenge 95 (its digest
// is not checked there).
std::string reply95() { return "95\"95\"" + reply07().substr(6); }

class Handshake : public testing::Test {
protected:
    // The station's command line, waiting this long for each reply.
    std::vector<std::string> station(std::vector<std::string> command,
                                     unsigned timeoutMs = stationtest::answeredWithinMs) {
        std::vector<std::string> arguments{
            "--port",        peer.port(), "--key-file", keyFile,
            "--unlock-file", unlockFile,  "--timeout",  std::to_string(timeoutMs)};
        arguments.insert(arguments.end(), command.begin(), command.end());
        return arguments;
    }

    StationPeer peer;
    std::string keyFile = peer.writeFile("key", standardKey);
    std::string unlockFile = peer.writeFile("unlock", "0xC3\n");
};

struct KnownAnswer {
    std::string number;
    std::uint8_t byte;
    std::string reply;
};

class ChallengeVerifies : public Handshake, public testing::WithParamInterface<KnownAnswer> {};

TEST_P(ChallengeVerifies, AgainstTheKey) {
    StationRun run(station({"challenge", GetParam().number}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {GetParam().byte}));
    peer.send(GetParam().reply);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), GetParam().reply + "\nverified\n");
}

// The challenge text is the number's last two decimal digits.
INSTANTIATE_TEST_SUITE_P(KnownAnswers, ChallengeVerifies,
                         testing::Values(KnownAnswer{"7", 7, reply07()},
                                         KnownAnswer{"255", 255, "55\"55\"b53b3a3d6ab90ce0268229151c9bde11"},
                                         KnownAnswer{"100", 100, "00\"00\"b4b147bc522828731f1a016bfa72c073"},
                                         KnownAnswer{"0", 0, "00\"00\"b4b147bc522828731f1a016bfa72c073"}));

struct Forgery {
    const char* what;
    std::string reply;
};

class ChallengeMismatch : public Handshake, public testing::WithParamInterface<Forgery> {};

TEST_P(ChallengeMismatch, EndsWithStatusOne) {
    StationRun run(station({"challenge", "7"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {7}));
    peer.send(GetParam().reply);
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.out(), GetParam().reply + "\nmismatch\n");
    EXPECT_THAT(run.err(), HasSubstr("digest does not match the key"));
}

std::string forgeryName(const testing::TestParamInfo<Forgery>& info) {
    std::string name = info.param.what;
    for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Forgeries, ChallengeMismatch,
                         testing::Values(Forgery{"one digest digit",
                                                 "07\"07\"d72d187df41e10ea7d9fcdc7f5909204"}),
                         forgeryName);

// A reply that is not of the form a set's answer to this challenge has is the wire's
// doing, not a digest to judge.
class ChallengeOfAnotherForm : public Handshake, public testing::WithParamInterface<Forgery> {};

TEST_P(ChallengeOfAnotherForm, IsAnUnexpectedReplyShownEscaped) {
    StationRun run(station({"challenge", "7"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {7}));
    peer.send(GetParam().reply);
    EXPECT_EQ(run.wait(), 5);
    EXPECT_EQ(run.out(), "");
    EXPECT_THAT(run.err(), HasSubstr("unexpected reply \""));
    EXPECT_THAT(run.err(), HasSubstr(GetParam().reply.substr(6) + "\"\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Forgeries, ChallengeOfAnotherForm,
    testing::Values(Forgery{"uppercase digest", "07\"07\"D72D187DF41E10EA7D9FCDC7F5909205"},
                    Forgery{"another challenge's reply", "08\"08\"fad6f4e614a212e80c67249a666d2b09"},
                    Forgery{"quotes missing", "07'07'd72d187df41e10ea7d9fcdc7f5909205"}),
    forgeryName);

TEST_F(Handshake, AKeyWithItsWordsInAnotherOrderDoesNotVerify) {
    keyFile = peer.writeFile("swapped", "0xefcdab89,0x67452301,0x98badcfe,0x10325476");
    StationRun run(station({"challenge", "7"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {7}));
    peer.send(reply07());
    EXPECT_EQ(run.wait(), 1);
    EXPECT_THAT(run.out(), HasSubstr("mismatch"));
}

TEST_F(Handshake, TheNakOfAnUnlockedSetAfterTheChallengeIsPartOfTheReply) {
    StationRun run(station({"challenge", "7"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {7}));
    peer.send(reply07() + "NAK\n");
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), reply07() + "\nverified\n");
}

TEST_F(Handshake, AShortChallengeReplyIsNoReply) {
    StationRun run(station({"challenge", "7"}, stationtest::silenceOnlyMs));
    EXPECT_EQ(peer.nextFrame(), frame(11, {7}));
    peer.send(reply07().substr(0, 20));
    EXPECT_EQ(run.wait(), 3);
}

TEST_F(Handshake, UnlockSendsTheValueAndTakesTheDispatchersNakAsUnlocked) {
    StationRun run(station({"unlock"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {0xC3}));
    peer.send("NAK\n");
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), "unlocked\n");
}

// A damaged answer to the unlock, neither the dispatcher's NAK nor the start of a
// challenge reply for the value, ends at once as an unexpected reply.
TEST_F(Handshake, UnlockAnsweredWithADamagedNakIsAnUnexpectedReply) {
    StationRun run(station({"unlock"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {0xC3}));
    peer.send("NAJ\n");
    EXPECT_EQ(run.wait(), 5);
    EXPECT_THAT(run.err(), HasSubstr("unexpected reply \"NAJ\\n\""));
}

TEST_F(Handshake, UnlockAnsweredWithAChallengeIsRefused) {
    StationRun run(station({"unlock"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {0xC3}));
    peer.send(reply95());
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.out(), "refused\n");
    EXPECT_THAT(run.err(), HasSubstr("the unlock value is not this set's"));
}

TEST_F(Handshake, TheUnlockValueIsNeverShown) {
    // 0xC3 is 195; its frame's check byte is 0x8A.
    StationRun run(station({"--verbose", "unlock"}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {0xC3}));
    peer.send(reply95());
    EXPECT_EQ(run.wait(), 1);
    std::string shown = run.out() + run.err();
    // The port's folder name is random and might hold any of the forms.
    for (auto at = shown.find(peer.folder()); at != std::string::npos; at = shown.find(peer.folder())) {
        shown.erase(at, peer.folder().size());
    }
    EXPECT_THAT(shown, HasSubstr("-> a9 fe 0b ** **"));
    for (const char* form : {"c3", "C3", "195", "8a", "8A"}) EXPECT_THAT(shown, Not(HasSubstr(form))) << form;
}

TEST_F(Handshake, AChallengeWithTheUnlockValueIsNotSent) {
    auto finished = stationtest::runStation(station({"challenge", "195"}));
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr("unlock value"));
    EXPECT_EQ(peer.leftOver(), "");
}

TEST_F(Handshake, WithoutFilesTheBuildsValuesAreUsed) {
    StationRun run({"--port", peer.port(), "unlock"});
    EXPECT_EQ(peer.nextFrame(), frame(11, {static_cast<std::uint8_t>(TAVO_UNLOCK_VALUE)}));
    peer.send("NAK\n");
    EXPECT_EQ(run.wait(), 0) << run.err();
}

TEST_F(Handshake, AfterUnlockTheChallengesNakIsAwaitedSoTheNextCommandGetsItsOwnReply) {
    std::string script = peer.writeFile("session", "unlock\nchallenge 7\nping\n");
    StationRun run(station({"run", script}));
    EXPECT_EQ(peer.nextFrame(), frame(11, {0xC3}));
    peer.send("NAK\n");
    EXPECT_EQ(peer.nextFrame(), frame(11, {7}));
    peer.send(reply07());
    // A NAK later than the line's quiet gap: only a station that knows the set is
    // unlocked still counts it as the challenge's.
    std::this_thread::sleep_for(150ms);
    peer.send("NAK\n");
    EXPECT_EQ(peer.nextFrame(), frame(1));
    peer.send("ACK\n");
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_THAT(run.out(), HasSubstr("verified\nline 3: ping\nACK\n"));
}

struct Silence {
    const char* what;
    std::string script;                // each line's reply below, in order; the last is silent
    std::vector<std::string> replies;  // for the lines before the last
    bool hintsAtALock;
};

void PrintTo(const Silence& silence, std::ostream* os) { *os << silence.what; }

class SilenceHint : public Handshake, public testing::WithParamInterface<Silence> {};

// A locked set is silent to everything but the handshake; a set that has answered
// through its dispatcher in this session is not locked.
TEST_P(SilenceHint, SaysTheSetMayBeLockedOnlyWhenItMightBe) {
    std::string script = peer.writeFile("session", GetParam().script);
    const unsigned timeoutMs =
        GetParam().replies.empty() ? stationtest::silenceOnlyMs : stationtest::silenceAfterAnswersMs;
    StationRun run(station({"run", script}, timeoutMs));
    for (const auto& reply : GetParam().replies) {
        peer.nextFrame();
        peer.send(reply);
    }
    EXPECT_EQ(run.wait(), 3);
    EXPECT_THAT(run.err(), HasSubstr("no complete reply within " + std::to_string(timeoutMs) + " ms"));
    if (GetParam().hintsAtALock) {
        EXPECT_THAT(run.err(), HasSubstr("the set may be locked: unlock first"));
    } else {
        EXPECT_THAT(run.err(), Not(HasSubstr("locked")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SilenceHint,
    testing::Values(
        Silence{"a command first thing", "ping\n", {}, true},
        Silence{"a command after a refused unlock", "expect refused unlock\nwb-read\n", {reply95()}, true},
        Silence{"a command after unlock", "unlock\nping\n", {"NAK\n"}, false},
        Silence{"a command after a NAK", "expect refused nop\nping\n", {"NAK\n"}, false},
        Silence{"the unlock itself", "unlock\n", {}, false},
        Silence{"a challenge", "challenge 7\n", {}, false}));

}  // namespace
