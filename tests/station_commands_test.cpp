// The station's subcommands against a pseudo-terminal playing the set: the frame each
// one sends, how it reads each reply shape, and the status it ends with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ByteText.h"
#include "CommandTable.h"
#include "PtyLine.h"
#include "StationError.h"
#include "StationPeer.h"
#include "StationRun.h"
#include "StationSecrets.h"

namespace {

using namespace std::chrono_literals;

using stationtest::StationPeer;
using stationtest::StationRun;
using tavotest::frame;
using testing::HasSubstr;
using testing::Not;

// One row of the table tests below: the test types the command, plays the set by sending the
// reply, and compares what the station sent, printed and returned. In these rows an ACK or words
// reply ends with status 0, a NAK with 1, and a reply of the wrong shape with 5 and nothing
// printed.
struct Exchange {
    std::vector<std::string> command;
    std::string frame;  // what the set must receive
    std::string reply;  // what the set answers
    std::string out;    // what the station prints
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Exchange. A failing row is then shown by its command words, such as "wb-step 3 -2", instead of a
// dump of the struct's bytes.
void PrintTo(const Exchange& exchange, std::ostream* os) {
    for (const auto& word : exchange.command) *os << word << ' ';
}

// The row is the fixture's only state. Both the EveryCommand and the WrongShapes tables run
// through the one test body below, so a new reply case needs a row and no code.
class StationCommands : public testing::TestWithParam<Exchange> {};

// The station runs while the test goes on, which lets the test take the set's side of the line:
// read the frame, answer it, then wait for the station to end.
TEST_P(StationCommands, SendsTheFrameAndReportsTheReply) {
    const Exchange& exchange = GetParam();
    StationPeer peer;
    // The options go before the subcommand's words, because words after a subcommand count as its
    // arguments: "ping --verbose" is refused with "takes no arguments".
    std::vector<std::string> arguments{"--port", peer.port(), "--timeout",
                                       std::to_string(stationtest::answeredWithinMs)};
    arguments.insert(arguments.end(), exchange.command.begin(), exchange.command.end());
    StationRun run(arguments);

    // The frame is read before the reply is sent. A reply already on the line when the station
    // sends its command counts as left over from an earlier one and is not taken, so answering
    // first could end in a timeout.
    EXPECT_EQ(peer.nextFrame(), exchange.frame);
    peer.send(exchange.reply);

    // The status is collected first, so that the output compared next is that of a finished run.
    EXPECT_EQ(run.wait(), exchange.status) << run.err();
    EXPECT_EQ(run.out(), exchange.out);
    // One command is one frame: a repeat after a NAK, or a further command after the reply, would
    // be found here.
    EXPECT_EQ(peer.leftOver(), "");
}

// Signed values travel with 128 added: backlight -128 is sent as 0, +5 as 133 and 127 as 255, and
// wb-step +15 as 143. wb-read prints the six words without the trailing space and the ACK line.
// raw sends its bytes as typed, so 89 FE 01 77 is the ping frame with its check byte written by
// hand, while --sum appends that byte. raw also has no range check: it sends source 4, which the
// source subcommand refuses.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, StationCommands,
    testing::Values(
        Exchange{{"ping"}, frame(1), "ACK\n", "ACK\n", 0}, Exchange{{"ping"}, frame(1), "NAK\n", "NAK\n", 1},
        Exchange{{"wb-read"}, frame(2), "1024 30 2017 0 2047 7 \nACK\n", "1024 30 2017 0 2047 7\n", 0},
        // Word 3, two steps down: code 128 - 2.
        Exchange{{"wb-read"}, frame(2), "NAK\n", "NAK\n", 1},
        Exchange{{"wb-step", "3", "-2"}, frame(3, {3, 126}), "ACK\n", "ACK\n", 0},
        Exchange{{"wb-step", "5", "+15"}, frame(3, {5, 143}), "NAK\n", "NAK\n", 1},
        Exchange{{"wb-step", "0", "0"}, frame(3, {0, 128}), "ACK\n", "ACK\n", 0},
        Exchange{{"source", "3"}, frame(4, {3}), "ACK\n", "ACK\n", 0},
        Exchange{{"db-action"}, frame(5), "ACK\n", "ACK\n", 0},
        Exchange{{"colour-temp", "2"}, frame(6, {2}), "ACK 2\n", "ACK 2\n", 0},
        Exchange{{"colour-temp", "0"}, frame(6, {0}), "NAK\n", "NAK\n", 1},
        Exchange{{"picture-mode"}, frame(7), "ACK\n", "ACK\n", 0},
        Exchange{{"nop"}, frame(8), "ACK\n", "ACK\n", 0},
        // Source 3 in bits 7-6, colour temperature 2 in bits 5-4, word 5; 2040 / 8.
        Exchange{{"wb-set", "3", "2", "5", "2040"}, frame(10, {0xE5, 255}), "ACK\n", "ACK\n", 0},
        Exchange{{"wb-set", "1", "0", "0", "8"}, frame(10, {0x40, 1}), "ACK\n", "ACK\n", 0},
        Exchange{{"wb-set", "0", "1", "2", "0"}, frame(10, {0x12, 0}), "ACK\n", "ACK\n", 0},
        Exchange{{"backlight", "-128"}, frame(12, {0, 0}), "ACK\n", "ACK\n", 0},
        Exchange{{"backlight", "127"}, frame(12, {0, 255}), "ACK\n", "ACK\n", 0},
        Exchange{{"backlight", "+5"}, frame(12, {0, 133}), "ACK\n", "ACK\n", 0},
        Exchange{{"raw", "89", "FE0177"}, frame(1), "ACK\n", "text \"ACK\\n\"\nhex 41 43 4b 0a\n", 0},
        Exchange{{"raw", "--sum", "a9", "fe", "04", "04"},
                 frame(4, {4}),
                 "NAK\n",
                 "text \"NAK\\n\"\nhex 4e 41 4b 0a\n",
                 1},
        // Line-discipline bytes (CR, XON, XOFF, ^C, ^Z) reach the station unchanged.
        Exchange{{"raw", "c9fe0d010203"},
                 "\xC9\xFE\x0D\x01\x02\x03",
                 "\r\x11\x13\x03\x1a\n",
                 "text \"\\r\\x11\\x13\\x03\\x1a\\n\"\nhex 0d 11 13 03 1a 0a\n",
                 0}));

// Replies that are not exactly what the command's shape allows, as a damaged wire
// brings them: a word no set holds, a digit doubled, a byte more after the reply.
INSTANTIATE_TEST_SUITE_P(
    WrongShapes, StationCommands,
    testing::Values(Exchange{{"ping"}, frame(1), "HELLO\n", "", 5},
                    Exchange{{"ping"}, frame(1), "ACK\n\n", "", 5},
                    Exchange{{"colour-temp", "0"}, frame(6, {0}), "ACK 1\n", "", 5},
                    Exchange{{"colour-temp", "1"}, frame(6, {1}), "ACK\n", "", 5},
                    Exchange{{"colour-temp", "1"}, frame(6, {1}), "ACK 11\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1 2 3 4 5 \nACK\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1 2 3 4 5 6 7 \nACK\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1 2 3 4 5 -6 \nACK\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1 2 3 4 5 6 \nNAK\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1024 1024 1024 1024 1024 2048 \nACK\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1024 10024 1024 1024 1024 1024 \nACK\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1024 1024 01024 1024 1024 1024 \nACK\n", "", 5},
                    Exchange{{"wb-read"}, frame(2), "1024 1024 1024 +1024 1024 1024 \nACK\n", "", 5}));

// The newline after the sixth word does not end this reply; the ACK line does, and here it arrives
// cut in two. The station has to gather bytes until the whole shape is there, not judge what a
// single read returns.
TEST(StationReplies, WhiteBalanceWordsSplitAcrossReadsAreCompleted) {
    StationPeer peer;
    StationRun run(
        {"--port", peer.port(), "--timeout", std::to_string(stationtest::answeredWithinMs), "wb-read"});
    // An assertion that ends the test: with no command sent, there is nothing for the pieces below
    // to answer.
    ASSERT_EQ(peer.nextFrame(), frame(2));
    // The set writes each number by itself; the adapter may deliver them in pieces.
    for (const char* piece : {"100 ", "200 ", "300 ", "400 ", "500 ", "600 \n", "AC", "K\n"}) {
        peer.send(piece);
        // The pause gives the station time to read one piece before the next arrives. Pieces that
        // still run together make the same reply, so the result does not hang on the timing.
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), "100 200 300 400 500 600\n");
}

// The peer takes the frame and never answers, so the only thing that can end the run is the
// timeout. That is status 3, apart from the 5 of a reply that came but was wrong.
TEST(StationReplies, SilenceEndsWithStatusThreeNamingThePort) {
    StationPeer peer;
    StationRun run({"--port", peer.port(), "--timeout", std::to_string(stationtest::silenceOnlyMs), "ping"});
    EXPECT_EQ(peer.nextFrame(), frame(1));
    EXPECT_EQ(run.wait(), 3);
    EXPECT_EQ(run.out(), "");
    // The 200 is written out in the expected text while the timeout comes from silenceOnlyMs, so
    // the two must be changed together.
    EXPECT_THAT(run.err(), HasSubstr(peer.port() + ": no complete reply within 200 ms"));
}

// All six words have arrived, but the closing line stops at "AC". The words must not be reported
// on that evidence: the run waits out its time and ends with 3, as for silence, and the error
// quotes the bytes received.
TEST(StationReplies, AnIncompleteReplyIsNoReplyAndIsShown) {
    StationPeer peer;
    StationRun run(
        {"--port", peer.port(), "--timeout", std::to_string(stationtest::silenceOnlyMs), "wb-read"});
    EXPECT_EQ(peer.nextFrame(), frame(2));
    peer.send("1 2 3 4 5 6 \nAC");
    EXPECT_EQ(run.wait(), 3);
    EXPECT_THAT(run.err(), HasSubstr("(received \"1 2 3 4 5 6 \\nAC\")"));
}

// raw knows no reply shape to wait for, yet it still needs some reply: with none at all it ends
// with 3 like the other commands.
TEST(StationReplies, RawSilenceIsStatusThree) {
    StationPeer peer;
    StationRun run(
        {"--port", peer.port(), "--timeout", std::to_string(stationtest::silenceOnlyMs), "raw", "00"});
    // The string is built by count because a plain "\0" literal would convert to an empty string,
    // and the comparison would then expect no byte at all.
    EXPECT_EQ(peer.nextFrame(), std::string(1, '\0'));
    EXPECT_EQ(run.wait(), 3);
}

// Were the old NAK taken as the answer, the run would print NAK and end with 1. The bytes must be
// on the line before the station starts, so the peer sends them before the run is constructed.
TEST(StationReplies, BytesLeftFromAnEarlierReplyAreNotTakenForTheNextOne) {
    StationPeer peer;
    // A late "NAK\n" sitting on the line before the station sends its command.
    peer.send("NAK\n");
    StationRun run(
        {"--port", peer.port(), "--timeout", std::to_string(stationtest::answeredWithinMs), "ping"});
    // Waiting for the frame puts the ACK after the command. Sent sooner, it would be as stale as
    // the NAK.
    EXPECT_EQ(peer.nextFrame(), frame(1));
    peer.send("ACK\n");
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out(), "ACK\n");
}

// Both trace lines go to standard output ahead of the normal result. The last byte shown is the
// check byte: a9 + fe + 04 + 01 is 0x1ac, and 0x53 brings the low byte of the sum to 0xff.
TEST(StationReplies, VerboseShowsTheFrameAndTheReply) {
    StationPeer peer;
    StationRun run({"--port", peer.port(), "--timeout", std::to_string(stationtest::answeredWithinMs),
                    "--verbose", "source", "1"});
    EXPECT_EQ(peer.nextFrame(), frame(4, {1}));
    peer.send("ACK\n");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.out(), "-> a9 fe 04 01 53\n<- \"ACK\\n\"\nACK\n");
}

// A command line that must be refused, with a piece of the error text that tells its fault from
// the others. The piece is searched for, not compared whole, so it should be long enough to match
// no other fault.
struct BadCommand {
    std::vector<std::string> command;
    std::string message;
};

// The rows of this fixture run through two tests: one for the status and message, one for the
// pointer to the help.
class StationUsage : public testing::TestWithParam<BadCommand> {};

// The port given is a working one, so status 2 comes from the arguments and not from a port that
// failed to open, which would be 4. The peer then confirms that the line stayed silent.
TEST_P(StationUsage, IsRefusedWithStatusTwoBeforeAnythingIsSent) {
    StationPeer peer;
    // This leading --port matters to the rows: it is the first of the two that make "--port
    // /dev/ttyUSB1 ping" an option given twice.
    std::vector<std::string> arguments{"--port", peer.port()};
    arguments.insert(arguments.end(), GetParam().command.begin(), GetParam().command.end());
    auto finished = stationtest::runStation(arguments);
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr(GetParam().message));
    EXPECT_EQ(peer.leftOver(), "");
}

// Numeric rows sit just past a limit where they can: 16 and -16 steps, source 4, backlight 128 and
// -129. wb-set has two separate faults: 1001 is in range but no multiple of 8, while 2048 is a
// multiple of 8 but beyond 2040, the largest value whose eighth, 255, fits in one byte.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StationUsage,
    testing::Values(
        BadCommand{{}, "no subcommand"}, BadCommand{{"reboot"}, "unknown subcommand \"reboot\""},
        BadCommand{{"ping", "1"}, "ping: takes no arguments"}, BadCommand{{"source"}, "source: expects N"},
        BadCommand{{"source", "4"}, "N must be a whole number from 0 to 3, not \"4\""},
        BadCommand{{"source", "-1"}, "from 0 to 3"}, BadCommand{{"source", "1x"}, "not \"1x\""},
        BadCommand{{"wb-step", "6", "1"}, "WORD must be a whole number from 0 to 5"},
        BadCommand{{"wb-step", "0", "16"}, "STEPS must be a whole number from -15 to 15"},
        BadCommand{{"wb-step", "0", "-16"}, "from -15 to 15"},
        BadCommand{{"wb-set", "0", "0", "0", "1001"}, "VALUE must be a multiple of 8"},
        BadCommand{{"wb-set", "0", "0", "0", "2048"}, "from 0 to 2040"},
        BadCommand{{"wb-set", "4", "0", "0", "8"}, "SOURCE must be"},
        BadCommand{{"wb-set", "0", "3", "0", "8"}, "TEMP must be"},
        BadCommand{{"colour-temp", "3"}, "from 0 to 2"}, BadCommand{{"backlight", "128"}, "from -128 to 127"},
        BadCommand{{"backlight", "-129"}, "from -128 to 127"},
        BadCommand{{"challenge", "256"}, "from 0 to 255"}, BadCommand{{"raw"}, "at least one byte"},
        BadCommand{{"raw", "8"}, "pairs of hex digits"}, BadCommand{{"raw", "zz"}, "pairs of hex digits"},
        BadCommand{{"--timeout", "0", "ping"}, "--timeout: Value 0 not in range 1 to 3600000"},
        BadCommand{{"--timeout", "3600001", "ping"}, "--timeout: Value 3600001 not in range"},
        BadCommand{{"--timeout", "soon", "ping"}, "--timeout"},
        BadCommand{{"--baud", "12345", "ping"}, "--baud: 12345 not in {9600,19200,"},
        BadCommand{{"--baud=9601", "ping"}, "--baud: 9601 not in"},
        BadCommand{{"--port", "", "ping"}, "--port: needs a path"},
        BadCommand{{"--colour", "ping"}, "unknown option \"--colour\""},
        BadCommand{{"--port"}, "--port: 1 required PATH missing"},
        BadCommand{{"help", "reboot"}, "help: unknown subcommand \"reboot\""},
        BadCommand{{"help", "ping", "nop"}, "help: unexpected argument \"nop\""},
        // CLI11's own words, as the station's: the first word not taken, in its order; an
        // option given twice; an empty time is no bound. The store is one that may be, so
        // that the fault shown is the one the row is about.
        BadCommand{{"results", "sets", "--limit", "0", "--db", "sqlite:/nonexistent-r.db"},
                   "results sets: unknown option \"--limit\""},
        BadCommand{{"results", "sets", "--db", "sqlite:/nonexistent-r.db", "A1", "A2"},
                   "results sets: unexpected argument \"A1\""},
        BadCommand{{"--port", "/dev/ttyUSB1", "ping"}, "--port: given 2 times: it takes one"},
        BadCommand{{"calibrate", "--meter", "sim:/a", "--meter", "sim:/b", "recipe.json"},
                   "--meter: given 2 times: it takes one"},
        BadCommand{{"results", "sets", "--since", "", "--db", "sqlite:/nonexistent-r.db"},
                   "--since: needs a time"},
        BadCommand{{"results", "summary", "--until", "", "--db", "sqlite:/nonexistent-r.db"},
                   "--until: needs a time"},
        BadCommand{{"ping", "--verbose"}, "ping: takes no arguments"}));

// A usage error says where to look once, whatever caused it.
TEST_P(StationUsage, PointsToTheHelpOnce) {
    StationPeer peer;
    std::vector<std::string> arguments{"--port", peer.port()};
    arguments.insert(arguments.end(), GetParam().command.begin(), GetParam().command.end());
    const std::string err = stationtest::runStation(arguments).err;
    const auto first = err.find("(see tavo-station --help)");
    // This has to end the test, since the position is used as an offset next. With npos the sum
    // would wrap round to 24, and the search would start at an arbitrary place.
    ASSERT_NE(first, std::string::npos) << err;
    // The search resumes behind the whole hint, because the hint itself contains "--help". Any
    // later mention, such as a second pointer added by the option parser, is then a failure.
    EXPECT_EQ(err.find("--help", first + std::string("(see tavo-station --help)").size()), std::string::npos)
        << err;
    // The newline is part of the comparison, so the hint must be the last thing written, with no
    // blank line or text behind it.
    EXPECT_TRUE(err.ends_with("(see tavo-station --help)\n")) << err;
}

// Both help tests go through these names. A name added here must have a usage line that starts
// with it and an entry of its own in the overview.
const char* const everySubcommand[] = {"ping",        "wb-read",      "wb-step", "source", "db-action",
                                       "colour-temp", "picture-mode", "nop",     "wb-set", "backlight",
                                       "unlock",      "challenge",    "raw",     "run",    "help"};

// Each way of asking for one subcommand's help prints the same text, and nothing is sent.
TEST(StationHelp, EverySubcommandHasHelpAndNothingIsSent) {
    StationPeer peer;
    for (const char* name : everySubcommand) {
        // Help comes before the argument checks: "source" alone is a usage error for lack of its
        // N, but "source --help" ends with 0.
        const auto asked = stationtest::runStation({"--port", peer.port(), name, "--help"});
        EXPECT_EQ(asked.status, 0) << name;
        EXPECT_THAT(asked.out, HasSubstr(std::string("usage: tavo-station [OPTIONS] ") + name)) << name;
        // The first list is spelled out as a vector because the loop's element type is deduced
        // from it; the second converts to that type. Neither form is given a port, so help must
        // not ask for one.
        for (std::vector<std::string> other : {std::vector<std::string>{name, "-h"}, {"help", name}}) {
            const auto again = stationtest::runStation(other);
            EXPECT_EQ(again.status, 0) << other[0] << " " << other[1];
            EXPECT_EQ(again.out, asked.out) << other[0] << " " << other[1];
        }
    }
    EXPECT_EQ(peer.leftOver(), "");
}

TEST(StationHelp, TheOverviewListsEveryOptionSubcommandAndExitStatus) {
    const auto overview = stationtest::runStation({"--help"});
    EXPECT_EQ(overview.status, 0);
    // The newline and two spaces tie the name to the start of an entry. A short name such as "run"
    // or "raw" would otherwise be satisfied by any sentence that contains it.
    for (const char* name : everySubcommand) EXPECT_THAT(overview.out, HasSubstr(std::string("\n  ") + name));
    for (const char* option : {"--port PATH", "--baud N", "--timeout MS", "--key-file FILE",
                               "--unlock-file FILE", "--verbose", "--help", "--version"}) {
        EXPECT_THAT(overview.out, HasSubstr(option));
    }
    // The status numbers are matched with their line start and the spaces behind them, since a
    // bare digit would be found almost anywhere in the text.
    for (const char* status :
         {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  ", "128+N", "SIGHUP"}) {
        EXPECT_THAT(overview.out, HasSubstr(status));
    }
    EXPECT_EQ(stationtest::runStation({"help"}).out, overview.out);
    EXPECT_EQ(stationtest::runStation({"-h"}).out, overview.out);
}

// The speeds --baud's help lists are exactly those it accepts: an accepted speed gets
// as far as opening the (missing) port, status 4; a refused one stops at usage, 2.
TEST(StationHelp, TheBaudHelpNamesEverySpeedItAccepts) {
    const std::string help = stationtest::runStation({"--help"}).out;
    // The port does not exist on purpose: the run can never reach a device, and its status tells
    // how far it got.
    auto statusWith = [](unsigned baud) {
        return stationtest::runStation({"--port", "/nonexistent/tty", "--baud", std::to_string(baud), "ping"})
            .status;
    };
    for (unsigned baud : {9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u, 921600u}) {
        EXPECT_THAT(help, HasSubstr(std::to_string(baud))) << baud;
        EXPECT_EQ(statusWith(baud), 4) << baud;
    }
    // The help is searched for bare digits, so a speed in this list must not occur inside an
    // accepted one. 1200 is not part of 115200, but 9200 would be found in 19200 and fail for no
    // reason.
    for (unsigned baud : {1200u, 2400u, 4800u, 1000000u}) {
        EXPECT_THAT(help, Not(HasSubstr(std::to_string(baud)))) << baud;
        EXPECT_EQ(statusWith(baud), 2) << baud;
    }
}

TEST(StationHelp, VersionIsTheProjects) {
    const auto version = stationtest::runStation({"--version"});
    EXPECT_EQ(version.status, 0);
    // MatchesRegex must match the whole output, so nothing may surround the one line. The numbers
    // are left open, so a new version does not break the test.
    EXPECT_THAT(version.out, testing::MatchesRegex("tavo-station [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace

// The calibration's requests, built from their values, are the very requests the
// subcommands send for the same values: frame, reply shape, number and record name;
// a value the subcommand refuses is refused alike. The frames are written out byte for
// byte, so that an encoder both sides share cannot agree with itself on a wrong frame.
namespace typed {

// The same request from two sides: built by the typed function, and written as the words a user
// would type. The frame, shape and number are what both must come to; number is 0 except for
// AckNumber, where the reply has to repeat it.
struct Pair {
    Request built;
    std::vector<std::string> written;
    std::string frame;
    ReplyShape shape;
    std::uint8_t number;
};

// Shared by the typed unlock, the parser and the expected frame, so that all three work from the
// same unlock value.
const StationSecrets secrets = StationSecrets::fromBuild();

// The unlock frame carries the build's value; its check byte makes the frame's sum 0xFF.
std::string unlockFrame() {
    const std::uint8_t value = secrets.unlockValue();
    // The subtraction is done in int and goes negative; the cast keeps the low byte, which is the
    // one wanted. For a value of 0 the sum is 0x1B2, the check byte 0x4D, and the total 0x1FF.
    const auto check = static_cast<std::uint8_t>(0xFF - (0xA9 + 0xFE + 0x0B + value));
    // Both bytes are appended as characters, which keeps a zero byte: the string grows by one
    // whatever the value is.
    return std::string("\xA9\xFE\x0B") + static_cast<char>(value) + static_cast<char>(check);
}

TEST(TypedRequests, AreTheSubcommandsOwn) {
    // The all-zero setWord frame gives its length, 6, because the literal would otherwise end at
    // its first zero byte. Its check byte follows the same rule as the rest: C9 + FE + 0A is
    // 0x1D1, and 2E makes it 0x1FF.
    const std::vector<Pair> pairs = {
        {CommandTable::unlock(secrets), {"unlock"}, unlockFrame(), ReplyShape::Unlock, 0},
        {CommandTable::selectSource(2), {"source", "2"}, "\xA9\xFE\x04\x02\x52", ReplyShape::Ack, 0},
        {CommandTable::colourTemperature(1),
         {"colour-temp", "1"},
         "\xA9\xFE\x06\x01\x51",
         ReplyShape::AckNumber,
         1},
        {CommandTable::readWords(), {"wb-read"}, "\x89\xFE\x02\x76", ReplyShape::WhiteBalanceWords, 0},
        // Source 3, colour temperature 2, word 5 in one byte; 2040 / 8.
        {CommandTable::setWord(3, 2, 5, 2040),
         {"wb-set", "3", "2", "5", "2040"},
         "\xC9\xFE\x0A\xE5\xFF\x4A",
         ReplyShape::Ack,
         0},
        {CommandTable::setWord(0, 0, 0, 0),
         {"wb-set", "0", "0", "0", "0"},
         std::string("\xC9\xFE\x0A\x00\x00\x2E", 6),
         ReplyShape::Ack,
         0},
    };
    for (const Pair& pair : pairs) {
        const Request parsed = CommandTable::parse(pair.written, secrets);
        // The words are joined with single spaces to give the record name expected of both
        // requests, so the typed functions must spell their values just as a user would.
        std::string command = pair.written[0];
        for (std::size_t i = 1; i < pair.written.size(); ++i) command += " " + pair.written[i];
        // Going over pointers avoids copying the requests and lets the address tell which side a
        // failure belongs to.
        for (const Request* request : {&pair.built, &parsed}) {
            const char* side = request == &parsed ? "parsed" : "built";
            // Compared as hex text, so that a mismatch prints readable bytes, zeros included.
            EXPECT_EQ(ByteText::hex(request->frame), ByteText::hex(pair.frame)) << command << ", " << side;
            EXPECT_EQ(request->shape, pair.shape) << command << ", " << side;
            EXPECT_EQ(request->number, pair.number) << command << ", " << side;
            // Of these pairs only unlock carries a secret value, and both ways of making the
            // request have to mark it.
            EXPECT_EQ(request->secret, command == "unlock") << command << ", " << side;
            EXPECT_EQ(request->command, command) << side;
        }
    }
}

// Apart from its one fault a setWord case uses accepted values, so the refusal can only be for
// that fault: 2041 is one past 255 * 8, 2048 / 8 is 256 and no longer fits in a byte, and the
// words run from 0 to 5.
TEST(TypedRequests, RefuseWhatTheSubcommandRefuses) {
    // Wrapped in functions because the calls throw: evaluated directly in the list, the first
    // would end the test before the loop could catch it.
    const std::vector<std::function<Request()>> refused = {
        [] { return CommandTable::setWord(3, 2, 5, 2041); },  // off the direct set's grid
        [] { return CommandTable::setWord(3, 2, 5, 2048); },  // above its range
        [] { return CommandTable::setWord(3, 2, 6, 8); },     // no seventh word
        [] { return CommandTable::colourTemperature(3); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        try {
            refused[i]();
            // A failure that does not stop the test, so the remaining cases are still tried. An
            // exception of another type is not caught here and fails the test as a whole.
            ADD_FAILURE() << "case " << i << " accepted";
        } catch (const StationError& error) {
            EXPECT_EQ(error.status(), ExitStatus::Usage) << "case " << i;
        }
    }
}

}  // namespace typed
