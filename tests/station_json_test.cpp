// tavo-station --json: standard output holds one JSON record a line and nothing else,
// for single commands, scripts and the errors that end a run, each saying what was
// sent, what came back and how it ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ByteText.h"
#include "JsonRecords.h"
#include "PtyLine.h"
#include "StationPeer.h"
#include "StationRun.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using stationtest::StationPeer;
using stationtest::StationRun;
using tavotest::frame;
using testing::HasSubstr;

std::vector<json> records(const std::string& out) { return tavotest::jsonRecords(out); }

// The set holds each reply this long, so that a command's duration has a floor.
constexpr auto replyHold = 20ms;

struct Case {
    const char* situation;
    std::vector<std::string> command;  // after --port PORT --json --timeout MS
    std::vector<std::string> replies;  // the set's answer to each frame, in order ("": none)
    int status;
    // The command records' expected fields, in order, then the result record's.
    std::vector<json> commands;
    json result;
    unsigned timeoutMs = stationtest::answeredWithinMs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.situation; }

class StationJson : public testing::TestWithParam<Case> {};

TEST_P(StationJson, WritesOneRecordPerCommandAndAResult) {
    const Case& c = GetParam();
    StationPeer peer;
    std::vector<std::string> arguments = {"--port", peer.port(), "--json", "--timeout",
                                          std::to_string(c.timeoutMs)};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    const auto started = std::chrono::steady_clock::now();
    StationRun run(arguments);
    for (const std::string& reply : c.replies) {
        EXPECT_NE(peer.nextFrame(), "");
        std::this_thread::sleep_for(replyHold);
        peer.send(reply);
    }
    EXPECT_EQ(run.wait(), c.status) << run.err();
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    const std::vector<json> written = records(run.out());
    ASSERT_EQ(written.size(), c.commands.size() + 1) << run.out();
    for (std::size_t i = 0; i < written.size(); ++i) {
        const json& expected = i < c.commands.size() ? c.commands[i] : c.result;
        EXPECT_EQ(written[i]["set"], peer.port());
        for (const auto& [key, value] : expected.items()) {
            if (value.is_string() && key == "problem") {
                EXPECT_THAT(written[i][key].get<std::string>(), HasSubstr(value.get<std::string>()))
                    << written[i].dump();
            } else {
                EXPECT_EQ(written[i][key], value) << key << " in " << written[i].dump();
            }
        }
        // A command lasts from its frame to its reply, or to the end of the wait for one.
        if (written[i]["step"] == "command") {
            const auto floor = written[i]["reply"] == ""
                                   ? std::chrono::microseconds(std::chrono::milliseconds(c.timeoutMs))
                                   : std::chrono::microseconds(replyHold);
            EXPECT_GE(written[i]["duration_us"].get<long long>(), floor.count()) << written[i].dump();
            EXPECT_LE(written[i]["duration_us"].get<long long>(), took.count()) << written[i].dump();
        }
    }
}

const json done = {{"status", "done"}, {"exit_status", 0}};

json command(const std::string& text, const std::string& sent, const std::string& reply,
             const std::string& status, int exitStatus) {
    return {{"step", "command"}, {"command", text},  {"frame", sent},
            {"reply", reply},    {"status", status}, {"exit_status", exitStatus}};
}

json result(const std::string& status, int exitStatus) {
    return {{"step", "result"}, {"status", status}, {"exit_status", exitStatus}};
}

// Takes the record by value and returns the changed copy. Keys in more are added, or replace those
// of the same name, so the table can state a base record and then its extra result or problem.
json with(json record, const json& more) {
    record.update(more);
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationJson,
    testing::Values(
        Case{"an acknowledged command",
             {"ping"},
             {"ACK\n"},
             0,
             {with(command("ping", "89 fe 01 77", "ACK\n", "done", 0), {{"result", "ACK"}})},
             result("done", 0)},
        Case{"the words",
             {"wb-read"},
             {"1024 30 2017 0 2047 7 \nACK\n"},
             0,
             {with(command("wb-read", "89 fe 02 76", "1024 30 2017 0 2047 7 \nACK\n", "done", 0),
                   {{"result", "1024 30 2017 0 2047 7"}})},
             result("done", 0)},
        Case{"the unlock value masked",
             {"unlock"},
             {"NAK\n"},
             0,
             {with(command("unlock", "a9 fe 0b ** **", "NAK\n", "done", 0), {{"result", "unlocked"}})},
             result("done", 0)},
        Case{"a refusal",
             {"source", "3"},
             {"NAK\n"},
             1,
             {command("source 3", ByteText::hex(frame(4, {3})), "NAK\n", "refused", 1)},
             result("refused", 1)},
        Case{"a silence says why",
             {"ping"},
             {""},
             3,
             {with(command("ping", "89 fe 01 77", "", "no-reply", 3), {{"problem", "may be locked"}})},
             with(result("no-reply", 3), {{"problem", "no complete reply within 200 ms"}}),
             stationtest::silenceOnlyMs},
        Case{"a reply of no shape",
             {"ping"},
             {"hello\n"},
             5,
             {with(command("ping", "89 fe 01 77", "hello\n", "unexpected-reply", 5),
                   {{"problem", "unexpected reply"}})},
             result("unexpected-reply", 5)},
        Case{"a usage error",
             {"wb-step", "9", "+1"},
             {},
             2,
             {},
             with(result("usage", 2), {{"problem", "wb-step"}})}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.situation))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A script: each command's record, then the line's verdict against its expectation;
// the first line that fails says why and ends the run.
TEST(StationJsonScript, TellsEachLineAndTheLineThatFailed) {
    StationPeer peer;
    const std::string script = peer.writeFile("script.txt", "ping\nexpect refused nop\nwb-read\nping\n");
    StationRun run({"--port", peer.port(), "--json", "--timeout",
                    std::to_string(stationtest::answeredWithinMs), "run", script});
    for (const std::string reply : {"ACK\n", "NAK\n", "NAK\n"}) {
        EXPECT_NE(peer.nextFrame(), "");
        peer.send(reply);
    }
    EXPECT_EQ(run.wait(), 1);
    EXPECT_THAT(run.err(), HasSubstr(":3: wb-read"));

    const std::vector<json> written = records(run.out());
    std::vector<std::string> steps;
    for (const json& record : written) steps.push_back(record["step"]);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"command", "line", "command", "line", "command", "line", "result"}));
    ASSERT_EQ(written.size(), 7u);
    EXPECT_EQ(written[3]["line"], 2);
    EXPECT_EQ(written[3]["expected"], "refused");
    EXPECT_EQ(written[3]["as_expected"], true);
    EXPECT_EQ(written[5]["text"], "wb-read");
    EXPECT_EQ(written[5]["status"], "refused");
    EXPECT_EQ(written[5]["as_expected"], false);
    EXPECT_EQ(written[6]["exit_status"], 1);
}

// A port that cannot be opened still ends with a result record naming the cause.
TEST(StationJsonPort, AMissingPortIsARecordedPortFailure) {
    const auto run = stationtest::runStation({"--port", "/nonexistent/ttyUSB9", "--json", "ping"});
    EXPECT_EQ(run.status, 4);
    const std::vector<json> written = records(run.out);
    // The port fails before there is a command to record, so the result stands alone.
    ASSERT_EQ(written.size(), 1u) << run.out;
    EXPECT_EQ(written[0]["step"], "result");
    EXPECT_EQ(written[0]["status"], "port-failure");
    EXPECT_THAT(written[0]["problem"].get<std::string>(), HasSubstr("/nonexistent/ttyUSB9"));
}

}  // namespace
