// The frame reader and the unlock handshake while the command set is still locked,
// and the challenge reply. Nothing in this executable unlocks: the flag stays set for
// the life of the process, so the unlocked behaviour has an executable of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "ConsoleReplies.h"
#include "PtyLine.h"
#include "TavoSecretConfig.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace {

using hostsim::Journal;
using picturetest::receiveBuffer;
using picturetest::repliesTo;
using ::testing::_;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// A challenge byte with the same last two decimal digits as wanted that is not the
// unlock value, whatever value this build was given.
unsigned char challengeLike(unsigned wanted) {
    if (wanted != TAVO_UNLOCK_VALUE) return static_cast<unsigned char>(wanted);
    // Stepping by 100 keeps the last two digits and stays within a byte. If the unlock value is 7,
    // 107 is sent; if it is 255, 155 is sent. Sending the unlock value itself would end the locked
    // state for every later test in the process.
    return static_cast<unsigned char>(wanted >= 100 ? wanted - 100 : wanted + 100);
}

class Locked : public ::testing::Test {
protected:
    // The members are built before this body runs, so the simulator already exists when this
    // test's picture is registered.
    Locked() { hostsim::control().picture = &picture; }

    std::string read(const std::string& bytes) {
        auto buffer = receiveBuffer(bytes);
        return repliesTo(line, [&] { picture.UART_ExecTestCommand(buffer.data()); });
    }

    // Calls the handshake directly, past the frame reader's checks, whereas read() goes through
    // the reader.
    std::string challenge(unsigned char value) {
        auto buffer = receiveBuffer(tavotest::frame(11, {value}));
        return repliesTo(line, [&] { picture.WhiteBalance_PassWord(buffer.data()); });
    }

    // Declared first, so the terminal line is built before the simulator and the picture and
    // destroyed after them.
    tavotest::PtyLine line;
    hostsim::HostSim sim;
    Tavo_Picture_Customer picture;
};

// Works on a copy and does not recompute the check byte, so a change to an earlier byte keeps the
// old sum.
std::string withByte(std::string bytes, std::size_t at, unsigned char value) {
    bytes[at] = static_cast<char>(value);
    return bytes;
}

struct BadFrameCase {
    const char* name;
    std::string bytes;
    const char* reply;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace.
// Failures then show the case name instead of raw bytes.
void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

class BadFrame : public Locked, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(BadFrame, IsAnsweredOnlyAsMalformed) {
    EXPECT_EQ(read(GetParam().bytes), GetParam().reply);
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

// The marker at index 1 decides between silence and a reply: without it nothing is sent, even if
// the sum at index 3 is wrong too. With it, a bad header, a wrong sum or a short read gets NAK.
// ShortRead cuts a six-byte frame, four bytes plus two arguments, down to four.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrame,
    ::testing::Values(BadFrameCase{"NoMarker", withByte(tavotest::frame(1), 1, 0xFD), ""},
                      BadFrameCase{"NoMarkerAndWrongSum",
                                   withByte(withByte(tavotest::frame(1), 1, 0x00), 3, 0x00), ""},
                      BadFrameCase{"HeaderForThreeBytes", std::string("\x69\xFE\x98", 3), "NAK\n"},
                      BadFrameCase{"HeaderWithOtherLowBits", withByte(tavotest::frame(1), 0, 0x8A), "NAK\n"},
                      BadFrameCase{"HeaderZero", withByte(tavotest::frame(1), 0, 0x00), "NAK\n"},
                      BadFrameCase{"WrongSum", withByte(tavotest::frame(1), 3, 0x78), "NAK\n"},
                      BadFrameCase{"ShortRead", tavotest::frame(3, {1, 2}).substr(0, 4), "NAK\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Locked, GoodFramesOtherThanTheUnlockCommandAreAnsweredWithSilence) {
    // Once unlocked, 1 and 7 are acknowledged and 9 is refused; while locked, all must look the
    // same. Command 11 is absent because the handshake answers it.
    for (std::uint8_t command : {1, 2, 3, 5, 7, 8, 9, 12, 255}) {
        // Without the cast, the 8-bit command would be printed as a character.
        SCOPED_TRACE(static_cast<int>(command));
        EXPECT_EQ(read(tavotest::frame(command, {129, 129})), "");
    }
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

TEST_F(Locked, ChallengeIsAnsweredByTheHandshakeAloneAndDoesNotUnlock) {
    const auto reply = read(tavotest::frame(11, {challengeLike(7)}));
    // The pattern must match the whole reply, so a "NAK\n" from the dispatcher after the digest
    // would fail here.
    EXPECT_THAT(reply, MatchesRegex("07\"07\"[0-9a-f]{32}"));
    // An unlocked reader acknowledges this frame, so silence shows that the challenge left the
    // flag alone.
    EXPECT_EQ(read(tavotest::frame(1)), "");
}

TEST_F(Locked, OnlyTheFirstOfTwoFramesInOneReadIsRouted) {
    // The two challenges have different digits, so a reply to the second would show up as extra
    // text starting with 40.
    const auto bytes = tavotest::frame(11, {challengeLike(7)}) + tavotest::frame(11, {challengeLike(40)});
    EXPECT_THAT(read(bytes), MatchesRegex("07\"07\"[0-9a-f]{32}"));
}

TEST_F(Locked, BytesAfterTheAnnouncedLengthAreIgnored) {
    const auto alone = read(tavotest::frame(11, {challengeLike(7)}));
    EXPECT_EQ(read(tavotest::frame(11, {challengeLike(7)}) + "\x01\x02\x03"), alone);
}

TEST_F(Locked, HandshakeIgnoresEveryOtherCommand) {
    // The counter is wider than a byte because an 8-bit one would wrap at 255 and never end the
    // loop.
    for (unsigned command = 0; command < 256; ++command) {
        if (command == 11) continue;
        auto buffer = receiveBuffer(tavotest::frame(static_cast<std::uint8_t>(command), {challengeLike(7)}));
        EXPECT_EQ(repliesTo(line, [&] { picture.WhiteBalance_PassWord(buffer.data()); }), "") << command;
    }
    EXPECT_EQ(read(tavotest::frame(1)), "");
}

struct ChallengeCase {
    unsigned value;
    const char* text;
};
void PrintTo(const ChallengeCase& c, std::ostream* os) { *os << c.value; }

class ChallengeText : public Locked, public ::testing::WithParamInterface<ChallengeCase> {};

TEST_P(ChallengeText, IsTheLastTwoDecimalDigitsFollowedByTheirQuotedDigest) {
    const auto reply = challenge(challengeLike(GetParam().value));
    const std::string text = GetParam().text;
    // Six characters of digits and quotes plus 32 hex characters for 16 digest bytes. A shorter
    // reply must stop the test here, since substr(6) throws on fewer than six.
    ASSERT_EQ(reply.size(), 38u) << reply;
    // The handshake sends the bare digits and the digest routine then sends them again in quotes,
    // so 123 gives 23"23".
    EXPECT_EQ(reply.substr(0, 6), text + '"' + text + '"');
    EXPECT_THAT(reply.substr(6), MatchesRegex("[0-9a-f]{32}"));
}

// 0 and 7 need a leading zero, while 123 and 255 must lose their hundreds.
INSTANTIATE_TEST_SUITE_P(Values, ChallengeText,
                         ::testing::Values(ChallengeCase{0, "00"}, ChallengeCase{7, "07"},
                                           ChallengeCase{40, "40"}, ChallengeCase{123, "23"},
                                           ChallengeCase{255, "55"}));

TEST_F(Locked, ChallengesWithTheSameLastTwoDigitsGetTheSameReply) {
    EXPECT_EQ(challenge(challengeLike(23)), challenge(challengeLike(123)));
    EXPECT_EQ(challenge(challengeLike(55)), challenge(challengeLike(155)));
    EXPECT_NE(challenge(challengeLike(23)), challenge(challengeLike(32)));
}

TEST_F(Locked, ChallengeDigestIsTheKeyedDigestOfTheTwoDigits) {
    unsigned char text[] = "40";
    MD5_CTX context;
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Init(&context, TAVO_DIGEST_KEY_1, TAVO_DIGEST_KEY_2,
                                               TAVO_DIGEST_KEY_3, TAVO_DIGEST_KEY_4);
    // Length 2 leaves the terminating null out of the digest.
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Update(&context, text, 2);
    unsigned char digest[16];
    Tavo_Picture_Customer::cusAPI_AUTH_MD5Final(digest, &context);
    std::string hex;
    for (unsigned char byte : digest) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    EXPECT_EQ(challenge(challengeLike(40)), "40\"40\"" + hex);
}

// The digest routine replaced, to see what the handshake hands it.
class RecordedDigest : public Tavo_Picture_Customer {
public:
    MOCK_METHOD(void, Tavo_AUTH_MDString,
                (unsigned char*, unsigned char*, TAVO_UINT32, TAVO_UINT32, TAVO_UINT32, TAVO_UINT32),
                (override));
};

// Compares the characters up to the null; a plain argument match would compare pointers.
MATCHER_P(TextIs, expected, "") { return std::string(reinterpret_cast<const char*>(arg)) == expected; }

TEST(Handshake, SendsTheDigitsThenDigestsThemWithTheKeyWordsInOrder) {
    tavotest::PtyLine line;
    hostsim::HostSim sim;
    ::testing::StrictMock<RecordedDigest> picture;
    // The mock sends nothing, so the reply below is only what the handshake sends itself.
    EXPECT_CALL(picture, Tavo_AUTH_MDString(TextIs("07"), _, TAVO_DIGEST_KEY_1, TAVO_DIGEST_KEY_2,
                                            TAVO_DIGEST_KEY_3, TAVO_DIGEST_KEY_4));
    auto buffer = receiveBuffer(tavotest::frame(11, {challengeLike(107)}));
    EXPECT_EQ(repliesTo(line, [&] { picture.WhiteBalance_PassWord(buffer.data()); }), "07");
}

TEST(Handshake, DigitTable) {
    Tavo_Picture_Customer picture;
    const std::string digits = "123456789ABCDEF";
    for (unsigned value = 0; value < 256; ++value) {
        // The table starts at 1, so 15 reads index 14, 'F'. Zero and everything from 16 up give
        // '0'.
        const char expected = value >= 1 && value <= 15 ? digits[value - 1] : '0';
        EXPECT_EQ(picture.HEX2Char(static_cast<unsigned char>(value)), expected) << value;
    }
}

class DigestReply : public Locked {
protected:
    std::string digestReply(const char* text, unsigned char (&digest)[16]) {
        std::string copy = text;
        return repliesTo(line, [&] {
            // These are MD5's standard starting words, so the replies can be checked against
            // well-known MD5 digests.
            picture.Tavo_AUTH_MDString(reinterpret_cast<unsigned char*>(copy.data()), digest, 0x67452301,
                                       0xefcdab89, 0x98badcfe, 0x10325476);
        });
    }
};

TEST_F(DigestReply, QuotesTheTextThenSendsTheDigestInLowercaseHex) {
    unsigned char digest[16] = {};
    EXPECT_EQ(digestReply("abc", digest), "\"abc\"900150983cd24fb0d6963f7d28e17f72");
    // The raw digest also comes back through the caller's array, in the order of the hex text.
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
}

TEST_F(DigestReply, EmptyTextSendsTwoQuotesAndTheDigest) {
    unsigned char digest[16] = {};
    EXPECT_EQ(digestReply("", digest), "\"\"d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(DigestReply, TextGoesOutUnchanged) {
    unsigned char digest[16] = {};
    // Used as a printf format, this text would not come out as written. It is six characters long,
    // eight with the quotes.
    const auto reply = digestReply("%s%n\\\"", digest);
    EXPECT_EQ(reply.substr(0, 8), "\"%s%n\\\"\"");
    EXPECT_EQ(reply.size(), 8u + 32u);
}

}  // namespace
