// run FILE: lines checked before anything is sent, expected outcomes, the stop at the
// first line that does not end as expected, and --keep-going.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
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

// Plays the set's side of a session while the station runs a script: start() sets the run going
// and returns before it has ended, answer() checks and answers one frame at a time, and
// run->wait() then gives the exit status. The answers must come in the order of the script's
// lines.
class StationScript : public testing::Test {
protected:
    // Starts `run` on a script with the given lines, waiting this long for each reply.
    StationRun& start(const std::string& lines, std::vector<std::string> runArguments = {},
                      unsigned timeoutMs = stationtest::answeredWithinMs) {
        // The path is kept because the station's messages begin with it, as in script + ":2: ...".
        script = peer.writeFile("session.txt", lines);
        std::vector<std::string> arguments{"--port", peer.port(), "--timeout", std::to_string(timeoutMs),
                                           "run"};
        // The extra arguments go after "run" and before the file, so that --keep-going is read as
        // an option of run and not of the station.
        arguments.insert(arguments.end(), runArguments.begin(), runArguments.end());
        arguments.push_back(script);
        run.emplace(arguments);
        return *run;
    }

    // The set receives the frame and answers.
    void answer(const std::string& expectedFrame, const std::string& reply) {
        // A wrong frame is reported but does not end the test, so the reply still goes out and the
        // run is not left waiting for it.
        EXPECT_EQ(peer.nextFrame(), expectedFrame);
        // An empty reply stands for a silent set: nothing is sent, and the station has to wait out
        // its timeout.
        if (!reply.empty()) peer.send(reply);
    }

    // Members are destroyed in reverse order, so the run goes before the peer whose port it was
    // given.
    StationPeer peer;
    std::string script;
    std::optional<StationRun> run;
};

TEST_F(StationScript, RunsEveryLineInOrderSkippingCommentsAndBlankLines) {
    start("# a session\n\n  ping\nwb-step 1 -1\r\n\t# indented comment\nbacklight +3\n");
    answer(frame(1), "ACK\n");
    // Steps travel with 128 added: -1 goes out as 128 - 1 = 127, and the backlight's +3 as 128 + 3
    // = 131.
    answer(frame(3, {1, 127}), "ACK\n");
    answer(frame(12, {0, 131}), "ACK\n");
    EXPECT_EQ(run->wait(), 0) << run->err();
    EXPECT_EQ(run->out(), "line 3: ping\nACK\nline 4: wb-step 1 -1\nACK\nline 6: backlight +3\nACK\n");
    EXPECT_EQ(run->err(), "");
}

TEST_F(StationScript, ExpectedFailuresPassTheLine) {
    // One line for each outcome that expect takes. The timeout is passed in because the first line
    // is left unanswered and lasts as long as it.
    start("expect silence ping\nexpect refused source 1\nexpect unexpected nop\nexpect ok nop\n", {},
          stationtest::silenceAfterAnswersMs);
    answer(frame(1), "");
    answer(frame(4, {1}), "NAK\n");
    answer(frame(8), "WHAT\n");
    // The same nop frame is answered twice in different ways, WHAT and then ACK, so it is the
    // reply and not the command that decides between unexpected and ok.
    answer(frame(8), "ACK\n");
    EXPECT_EQ(run->wait(), 0) << run->err();
    EXPECT_THAT(run->out(), HasSubstr("line 1: expect silence ping\nas expected (silence)\n"));
    EXPECT_THAT(run->out(), HasSubstr("NAK\nas expected (refused)\n"));
    EXPECT_THAT(run->out(), HasSubstr("as expected (unexpected)\nline 4: expect ok nop\nACK\n"));
}

TEST_F(StationScript, StopsAtTheFirstLineThatFailsWithItsStatus) {
    start("ping\nsource 2\nnop\n");
    answer(frame(1), "ACK\n");
    answer(frame(4, {2}), "NAK\n");
    // Status 1 is that of a refused command; the run takes it over from the line that stopped it.
    EXPECT_EQ(run->wait(), 1);
    EXPECT_THAT(run->err(), HasSubstr(script + ":2: source 2: refused; expected ok"));
    EXPECT_THAT(run->out(), Not(HasSubstr("line 3")));
    // The output alone would not show that nop was held back. An empty line at the peer proves
    // that no frame followed the refused one.
    EXPECT_EQ(peer.leftOver(), "");
}

TEST_F(StationScript, AnExpectedFailureThatSucceedsFailsTheRunAsUnexpected) {
    start("expect refused ping\nnop\n");
    answer(frame(1), "ACK\n");
    // The command itself succeeded, so it has no failure status to hand on; the run ends with 5,
    // the status of an unexpected outcome.
    EXPECT_EQ(run->wait(), 5);
    EXPECT_THAT(run->err(), HasSubstr(":1: expect refused ping: ok; expected refused"));
    EXPECT_EQ(peer.leftOver(), "");
}

TEST_F(StationScript, KeepGoingRunsEveryLineAndReportsTheFirstFailure) {
    // Three outcomes in a row, refused, silent and ok, so that the run has to get past two
    // different failures to reach its last line.
    start("ping\nnop\nsource 0\n", {"--keep-going"}, stationtest::silenceAfterAnswersMs);
    answer(frame(1), "NAK\n");
    answer(frame(8), "");
    answer(frame(4, {0}), "ACK\n");
    // The first failure decides: the refused ping gives 1, and neither the silence after it nor
    // the final success replaces that.
    EXPECT_EQ(run->wait(), 1);
    EXPECT_THAT(run->err(), HasSubstr(":1: ping: refused"));
    // Silence is reported with the port and the timeout in force, so the text is built from the
    // same values the run was given.
    EXPECT_THAT(run->err(), HasSubstr(":2: nop: " + peer.port() + ": no complete reply within " +
                                      std::to_string(stationtest::silenceAfterAnswersMs) + " ms"));
    EXPECT_THAT(run->out(), HasSubstr("line 3: source 0\nACK\n"));
}

// A reply that comes after its command's timeout is not taken for the next command's:
// the station waits until the line is quiet before it sends the next.
TEST_F(StationScript, KeepGoingTakesNoLateReplyForTheNextOnes) {
    start("ping\nnop\n", {"--keep-going"}, stationtest::silenceOnlyMs);
    answer(frame(1), "");
    // After the 200 ms timeout, within the line's quiet gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(240));
    peer.send("NAK\n");
    answer(frame(8), "ACK\n");
    EXPECT_EQ(run->wait(), 3);
    EXPECT_THAT(run->out(), HasSubstr("line 2: nop\nACK\n"));
    EXPECT_EQ(peer.leftOver(), "");
}

// In the table below, message is the text that follows the script's path, so it begins with the
// line number. The last test of run's usage borrows the type for command words and a message found
// anywhere in the errors.
struct BadScript {
    std::string lines;
    std::string message;
};

class StationBadScript : public testing::TestWithParam<BadScript> {};

TEST_P(StationBadScript, IsRefusedWithTheLineBeforeAnythingIsSent) {
    StationPeer peer;
    std::string script = peer.writeFile("bad.txt", GetParam().lines);
    // Nobody answers here: a refused script needs no replies, and the call returns once the
    // station has ended.
    auto finished = stationtest::runStation({"--port", peer.port(), "run", script});
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr(script + GetParam().message));
    // Several of the scripts begin with a good ping. That even this was not sent shows that the
    // whole script is checked before the first frame.
    EXPECT_EQ(peer.leftOver(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StationBadScript,
    testing::Values(BadScript{"ping\nnop\n\nsource 9\n", ":4: source: N must be"},
                    BadScript{"ping\nexpect\n", ":2: expect takes ok, refused, silence or unexpected"},
                    BadScript{"expect nak ping\n", ":1: expect takes"},
                    BadScript{"expect ok\n", ":1: no subcommand"},
                    BadScript{"run other.txt\n", ":1: run cannot be used in a script"},
                    BadScript{"ping\n--verbose ping\n", ":2: unknown subcommand \"--verbose\""}));

// Every bad line is named, so that a script is mended in one pass.
TEST(StationRunUsage, EveryBadLineIsReportedBeforeAnythingIsSent) {
    StationPeer peer;
    std::string script =
        peer.writeFile("bad.txt", "source 9\nping\nexpect nak ping\n# fine\nwb-step 0 99\nnop\n");
    auto finished = stationtest::runStation({"--port", peer.port(), "run", script});
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr("tavo-station: " + script + ":1: source: N must be"));
    EXPECT_THAT(finished.err, HasSubstr("tavo-station: " + script + ":3: expect takes"));
    EXPECT_THAT(finished.err, HasSubstr("tavo-station: " + script + ":5: wb-step: STEPS must be"));
    EXPECT_THAT(finished.err, Not(HasSubstr(":2:")));
    EXPECT_THAT(finished.err, Not(HasSubstr(":6:")));
    EXPECT_EQ(peer.leftOver(), "");
}

// One script without a command, given either as a file or on standard input.
struct EmptyScript {
    const char* what;
    std::string path;  // "" for a file with the content, "-" for standard input
    std::string content;
};

// GoogleTest finds this function through the type's namespace and prints a case by its description
// instead of its raw bytes.
void PrintTo(const EmptyScript& script, std::ostream* os) { *os << script.what; }

class StationEmptyScript : public testing::TestWithParam<EmptyScript> {};

// A script that sends nothing would pass a set without testing it.
TEST_P(StationEmptyScript, IsAUsageErrorWithNoCommands) {
    StationPeer peer;
    // Only a case with an empty path has a file written for it. The content is passed as standard
    // input as well, which is what the "-" cases read.
    const std::string path =
        GetParam().path.empty() ? peer.writeFile("empty.txt", GetParam().content) : GetParam().path;
    auto finished = stationtest::runStation({"--port", peer.port(), "run", path}, GetParam().content);
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr("no commands"));
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(peer.leftOver(), "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, StationEmptyScript,
                         testing::Values(EmptyScript{"an empty file", "", ""},
                                         EmptyScript{"comments and blank lines", "",
                                                     "# nothing\n\n   \n\t# here\n"},
                                         EmptyScript{"empty standard input", "-", ""},
                                         EmptyScript{"standard input of comments", "-", "# only this\n"}));

TEST(StationRunInput, DashReadsTheScriptFromStandardInput) {
    StationPeer peer;
    // The second argument is the text of standard input. The script arrives that way, while the
    // frames and replies still go over the port.
    StationRun run({"--port", peer.port(), "run", "-"}, "ping\n# comment\nsource 1\n");
    EXPECT_EQ(peer.nextFrame(), frame(1));
    peer.send("ACK\n");
    EXPECT_EQ(peer.nextFrame(), frame(4, {1}));
    peer.send("NAK\n");
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.out(), "line 1: ping\nACK\nline 3: source 1\nNAK\n");
    // Standard input has no path, so messages put "(standard input)" in its place and keep the
    // line number.
    EXPECT_THAT(run.err(), HasSubstr("(standard input):3: source 1: refused; expected ok"));
}

TEST(StationRunInput, BadLinesOnStandardInputAreNamedByLine) {
    StationPeer peer;
    auto finished = stationtest::runStation({"--port", peer.port(), "run", "-"}, "ping\nreboot\n");
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr("(standard input):2: unknown subcommand \"reboot\""));
    EXPECT_EQ(peer.leftOver(), "");
}

TEST(StationRunUsage, AMissingScriptIsStatusTwoNamingTheFile) {
    StationPeer peer;
    // The folder exists but none.txt was never written, so the failure is that of the file alone.
    auto finished = stationtest::runStation({"--port", peer.port(), "run", peer.folder() + "/none.txt"});
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr(peer.folder() + "/none.txt: cannot be read"));
}

// A device is no script, even one that reads as empty (/dev/null), and standard input
// has the limit of a file: refused at once, nothing sent. (The kinds of path every input
// refuses are tools_input's table.)
TEST(StationRunUsage, WhatIsNoRegularFileOrIsOverTheLimitIsRefused) {
    StationPeer peer;
    const std::string tooLong = "is larger than 1 MiB, the most an input file may hold";
    // The second input is a comment of 1 << 20 = 1,048,576 characters, followed by a ping. The
    // ping makes it a script with a command, so that only its size, 6 bytes over 1 MiB, can be the
    // reason to refuse it.
    const struct {
        std::string path;
        std::string input;
        std::string message;
    } cases[] = {
        {"/dev/null", "", "/dev/null: is a character device, not a regular file"},
        {"-", std::string(1 << 20, '#') + "\nping\n", "(standard input): " + tooLong},
    };
    for (const auto& bad : cases) {
        auto finished = stationtest::runStation({"--port", peer.port(), "run", bad.path}, bad.input);
        EXPECT_EQ(finished.status, 2) << bad.path;
        EXPECT_THAT(finished.err, HasSubstr("tavo-station: " + bad.message)) << bad.path;
        EXPECT_EQ(finished.out, "") << bad.path;
    }
    // One check after the loop covers both cases, as they share the peer.
    EXPECT_EQ(peer.leftOver(), "");
}

TEST(StationRunUsage, RunTakesOneFileAndAnOptionalKeepGoing) {
    StationPeer peer;
    // Here lines holds the words after the port's arguments, not a script.
    const BadScript cases[] = {{"run", "FILE is required"},
                               {"run a b", "run: unexpected argument \"b\""},
                               {"run --keep a", "run: unknown option \"--keep\""}};
    for (const auto& [words, message] : cases) {
        std::vector<std::string> arguments{"--port", peer.port()};
        std::istringstream split(words);
        // The words are split at white space, so a case cannot hold an empty argument or one with
        // a space in it.
        for (std::string word; split >> word;) arguments.push_back(word);
        auto finished = stationtest::runStation(arguments);
        EXPECT_EQ(finished.status, 2) << words;
        EXPECT_THAT(finished.err, HasSubstr(message)) << words;
    }
    EXPECT_EQ(peer.leftOver(), "");
}

}  // namespace
