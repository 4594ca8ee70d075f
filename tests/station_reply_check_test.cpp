// The station's calibration against the console in this process, through a wire that
// damages one reply (or frame) on purpose: a flipped digit, a doubled byte, a dropped
// digit, a word above what a set holds, and direct sets that land on other values than
// were sent. None is believed: a damaged read is read again, and the set passes with the
// words it holds; a wire that damages every reply ends the run as a reply of no known
// shape does (status 5), naming the command and showing the reply, with nothing written
// after it, and direct sets that land elsewhere are found before the pass. No direct
// set goes out off its range. On a sound wire the same run passes, the checks costing
// wire time alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CalibrationReport.h"
#include "CommandRepeater.h"
#include "ConsoleSet.h"
#include "FactoryProtocol.h"
#include "FailureKind.h"
#include "HostPanelMeter.h"
#include "JsonLog.h"
#include "JsonRecords.h"
#include "Recipe.h"
#include "SerialPort.h"
#include "SetCalibration.h"
#include "Station.h"
#include "StationLink.h"
#include "StationPeer.h"
#include "StationSecrets.h"

namespace {

using nlohmann::json;
using stationtest::ConsoleSet;
using stationtest::Damage;
using stationtest::HostPanelMeter;
using testing::HasSubstr;
using Kind = Damage::Kind;
using Command = factoryprotocol::Command;

constexpr unsigned reference = 3;
const whitebalance::Words nominal{1024, 1024, 1024, 1024, 1024, 1024};

Recipe recipe(const std::string& copies, const std::string& temperatures) {
    return Recipe::parse(R"({"reference_source": 3, "copy_to_sources": )" + copies +
                         R"(, "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 20,
                          "colour_temperatures": [)" +
                         temperatures + "]}");
}

constexpr const char* twoTemperatures =
    R"({"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}},
       {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}})";

// One set's calibration over a damaged wire, with its records.
struct DamagedRun {
    SetCalibration::Ending ending;
    std::vector<json> records;

    // The command records, in order.
    std::vector<json> commands() const {
        std::vector<json> sent;
        for (const json& record : records)
            if (record["step"] == "command") sent.push_back(record);
        return sent;
    }
};

// The set lives as long as the test, so that what its host stores can be checked.
class DamagedWire : public testing::Test {
protected:
    DamagedRun calibrate(const Recipe& r, std::vector<Damage> damage) {
        set.emplace(std::move(damage));
        const StationSecrets secrets = StationSecrets::fromBuild();
        SerialPort port(set->port(), factoryprotocol::lineBaud);
        std::ostringstream ignored;
        Station station(port, secrets, session, ignored);
        HostPanelMeter meter;
        std::ostringstream out;
        JsonLog log(out);
        SetCalibration calibration(station, secrets, r, meter, meter);
        calibration.record(log, "A1");
        calibration.onRepetition([this](const std::string& line) { repetitions.push_back(line); });
        DamagedRun run{calibration.run({}), {}};
        run.records = tavotest::jsonRecords(out.str());
        return run;
    }

    std::optional<ConsoleSet> set;
    Station::Options session;
    std::vector<std::string> repetitions;  // as they were told
};

// The same calibration on a sound wire passes, and what the checks cost is wire time
// alone: each colour temperature's first read once more, and the read-back of the
// reference source's colour temperatures and of each copy; no reading of the meter.
TEST_F(DamagedWire, ASoundWirePassesWithTheFirstReadsConfirmedAndTheWrittenReadBack) {
    const DamagedRun run = calibrate(recipe("[0]", twoTemperatures), {});

    ASSERT_TRUE(run.ending.result.passed) << run.ending.result.failure;
    EXPECT_EQ(run.ending.exitStatus(), 0);
    unsigned reads = 0;
    for (const json& command : run.commands()) reads += command["command"] == "wb-read" ? 1 : 0;
    // Two colour temperatures: 2 + 2 first reads, 2 copy checks, 2 + 2 read back.
    EXPECT_EQ(reads, 10u);
    EXPECT_EQ(run.ending.result.repetitions, 0u);
    EXPECT_TRUE(repetitions.empty());
    for (unsigned choice : {0u, 1u}) {
        EXPECT_EQ(HostPanelMeter::storedWords(reference, choice),
                  run.ending.result.temperatures[choice].words);
        EXPECT_EQ(HostPanelMeter::storedWords(0, choice), run.ending.result.temperatures[choice].words);
    }
}

struct DamagedRead {
    const char* what;
    Damage damage;
    const char* problem;  // what the repetition says of the reply
    int status = 5;       // with the damage on every reply: one of no known shape; 3 when none was complete
};

void PrintTo(const DamagedRead& c, std::ostream* os) { *os << c.what; }

class DamagedFirstRead : public DamagedWire, public testing::WithParamInterface<DamagedRead> {
protected:
    // The one reply damaged, or (nth 0) every reply of the command.
    Damage damage(unsigned nth) const {
        Damage chosen = GetParam().damage;
        chosen.nth = nth;
        return chosen;
    }
};

// The first wb-read's reply is "1024 1024 1024 1024 1024 1024 \nACK\n": each damage to
// it is read again, told, counted in the set and its colour temperature, and the set
// passes with the words it holds.
TEST_P(DamagedFirstRead, IsReadAgainAndThePassHoldsTheSetsWords) {
    session.timeout = std::chrono::milliseconds(300);
    const DamagedRun run = calibrate(recipe("[0]", twoTemperatures), {damage(GetParam().damage.nth)});

    ASSERT_TRUE(run.ending.result.passed) << run.ending.result.failure;
    EXPECT_EQ(run.ending.exitStatus(), 0);
    ASSERT_EQ(repetitions.size(), 1u);
    EXPECT_THAT(repetitions[0], HasSubstr("wb-read: repeating (2 of 3): "));
    EXPECT_THAT(repetitions[0], HasSubstr(GetParam().problem));
    EXPECT_EQ(run.ending.result.repetitions, 1u);
    EXPECT_EQ(run.ending.result.temperatures[0].repetitions, 1u);
    EXPECT_EQ(run.ending.result.temperatures[1].repetitions, 0u);
    for (unsigned choice : {0u, 1u}) {
        EXPECT_EQ(HostPanelMeter::storedWords(reference, choice),
                  run.ending.result.temperatures[choice].words);
        EXPECT_EQ(HostPanelMeter::storedWords(0, choice), run.ending.result.temperatures[choice].words);
    }
}

class DamagedEveryRead : public DamagedFirstRead {};

// The same damage to every wb-read's reply: after the repetitions the run ends as its
// last fault does, before any word is written, with the set as it started.
TEST_P(DamagedEveryRead, EndsTheRunWithNothingWritten) {
    session.timeout = std::chrono::milliseconds(300);
    const DamagedRun run = calibrate(recipe("[0]", twoTemperatures), {damage(0)});

    EXPECT_EQ(run.ending.exitStatus(), GetParam().status) << run.ending.result.failure;
    EXPECT_FALSE(run.ending.result.passed);
    EXPECT_THAT(run.ending.result.failure, HasSubstr("wb-read: "));
    EXPECT_TRUE(run.ending.result.temperatures.empty());
    EXPECT_EQ(repetitions.size(), CommandRepeater::attempts - 1);
    EXPECT_TRUE(run.ending.result.wireFailure);
    EXPECT_EQ(CalibrationReport(run.ending.result).json()["failure_kind"], "wire");
    const json& result = run.records.back();
    EXPECT_EQ(result["step"], "result");
    EXPECT_EQ(result["failure_kind"], "wire");
    EXPECT_EQ(result["repetitions"], CommandRepeater::attempts - 1);
    for (unsigned source : {0u, reference})
        for (unsigned choice : {0u, 1u}) EXPECT_EQ(HostPanelMeter::storedWords(source, choice), nominal);
    const std::vector<json> commands = run.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_THAT(commands.back()["command"].get<std::string>(), "wb-read");
    for (const json& command : commands)
        EXPECT_FALSE(command["command"].get<std::string>().starts_with("wb-set")) << command.dump();
}

// Damage that leaves no reply of a form the set gives: on every reply, it stays a fault.
constexpr std::array unreadable{
    // "10024".
    DamagedRead{"a doubled byte", {Command::WhiteBalanceRead, 1, 1, Kind::DoubleByte}, "unexpected reply"},
    // "5024".
    DamagedRead{"a word above range",
                {Command::WhiteBalanceRead, 1, 0, Kind::FlipBit, 2},
                "unexpected reply \"5024 1024"},
    // The ACK's line end becomes a backspace: the reply never completes.
    DamagedRead{
        "a damaged line end", {Command::WhiteBalanceRead, 1, 34, Kind::FlipBit, 1}, "no complete reply", 3},
};

// Damage that leaves words a set may hold, which only a second read tells.
constexpr std::array believable{
    // "1025".
    DamagedRead{"a flipped digit", {Command::WhiteBalanceRead, 1, 3, Kind::FlipBit, 0}, "two reads disagree"},
    // "124".
    DamagedRead{"a dropped digit", {Command::WhiteBalanceRead, 1, 1, Kind::DropByte}, "two reads disagree"},
    // The confirming read damaged instead: "1124".
    DamagedRead{"a flipped digit in the second read",
                {Command::WhiteBalanceRead, 2, 1, Kind::FlipBit, 0},
                "two reads disagree"},
};

std::string caseName(const testing::TestParamInfo<DamagedRead>& info) {
    std::string name = info.param.what;
    for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Unreadable, DamagedFirstRead, testing::ValuesIn(unreadable), caseName);
INSTANTIATE_TEST_SUITE_P(Believable, DamagedFirstRead, testing::ValuesIn(believable), caseName);
INSTANTIATE_TEST_SUITE_P(Unreadable, DamagedEveryRead, testing::ValuesIn(unreadable), caseName);

// A word above range in the second colour temperature's first read, the words it would
// have been copied from: it is not taken, and the read again is; the repetition counts
// towards that colour temperature alone.
TEST_F(DamagedWire, AWordAboveRangeInALaterReadIsReadAgainNotCopied) {
    // wb-reads 1 and 2 start the first colour temperature; 3 the second. Byte 5 is the
    // first digit of green gain.
    const DamagedRun run =
        calibrate(recipe("[0]", twoTemperatures), {{Command::WhiteBalanceRead, 3, 5, Kind::FlipBit, 2}});

    ASSERT_TRUE(run.ending.result.passed) << run.ending.result.failure;
    ASSERT_EQ(repetitions.size(), 1u);
    EXPECT_THAT(repetitions[0], HasSubstr("unexpected reply \"1024 5024 "));
    EXPECT_EQ(run.ending.result.temperatures[0].repetitions, 0u);
    EXPECT_EQ(run.ending.result.temperatures[1].repetitions, 1u);
    const std::vector<json> commands = run.commands();
    const auto damaged = std::find_if(commands.begin(), commands.end(),
                                      [](const json& c) { return c["status"] == "unexpected-reply"; });
    ASSERT_NE(damaged, commands.end());
    ASSERT_NE(damaged + 1, commands.end());
    EXPECT_EQ((*damaged)["command"], "wb-read");
    EXPECT_EQ((*(damaged + 1))["command"], "wb-read");
    EXPECT_EQ(HostPanelMeter::storedWords(0, 1), run.ending.result.temperatures[1].words);
}

// A read whose words the station set outright itself (the copy check's, after the copy)
// is checked against them: a flipped bit is a wire fault, not the copy's light, and the
// words are read again.
TEST_F(DamagedWire, AWordSetOutrightMustReadBackAsSent) {
    // wb-reads 1..4 start the two colour temperatures; 5 is the copy check of the first.
    // Byte 6 is a digit of green gain (red gain has three or four digits).
    const DamagedRun run =
        calibrate(recipe("[0]", twoTemperatures), {{Command::WhiteBalanceRead, 5, 6, Kind::FlipBit, 0}});

    ASSERT_TRUE(run.ending.result.passed) << run.ending.result.failure;
    ASSERT_EQ(repetitions.size(), 1u);
    EXPECT_THAT(repetitions[0], HasSubstr("gives green gain as "));
    EXPECT_THAT(repetitions[0], HasSubstr(", but the set was sent "));
    EXPECT_EQ(HostPanelMeter::storedWords(0, 0), run.ending.result.temperatures[0].words);
}

// A direct set whose check byte is flipped on its way is refused by the set; sent again,
// it lands, and the set passes with the words it holds.
TEST_F(DamagedWire, ADirectSetDamagedOnItsWayIsSentAgainAndLands) {
    // The direct set's frame is six bytes; the last is its check byte.
    const DamagedRun run =
        calibrate(recipe("[0]", twoTemperatures), {{Command::WhiteBalanceSet, 1, 5, Kind::FlipFrameBit, 0}});

    ASSERT_TRUE(run.ending.result.passed) << run.ending.result.failure;
    ASSERT_EQ(repetitions.size(), 1u);
    EXPECT_THAT(repetitions[0], HasSubstr("wb-set "));
    EXPECT_THAT(repetitions[0], HasSubstr(": repeating (2 of 3): NAK"));
    for (unsigned choice : {0u, 1u}) {
        EXPECT_EQ(HostPanelMeter::storedWords(reference, choice),
                  run.ending.result.temperatures[choice].words);
        EXPECT_EQ(HostPanelMeter::storedWords(0, choice), run.ending.result.temperatures[choice].words);
    }
}

// Every source frame is damaged on its way: the same NAK after every repetition is the
// set's own refusal, status 1, and not the wire's.
TEST_F(DamagedWire, TheSameNakAfterEveryRepetitionIsTheSetsRefusal) {
    const DamagedRun run =
        calibrate(recipe("[0]", twoTemperatures), {{Command::InputSource, 0, 4, Kind::FlipFrameBit, 0}});

    EXPECT_EQ(run.ending.exitStatus(), 1) << run.ending.result.failure;
    EXPECT_FALSE(run.ending.result.passed);
    EXPECT_FALSE(run.ending.result.wireFailure);
    EXPECT_EQ(CalibrationReport(run.ending.result).json()["failure_kind"], FailureKind::refused);
    EXPECT_THAT(run.ending.result.failure, HasSubstr("source 3: NAK"));
    EXPECT_EQ(repetitions.size(), CommandRepeater::attempts - 1);
}

// Every direct set reaches the set one level (8) higher than sent, its check byte one
// lower: the set acknowledges each, and the light is judged on words the station only
// believes are there. The read-back before the pass finds them.
TEST_F(DamagedWire, DirectSetsThatLandElsewhereAreFoundByTheReadBackBeforeThePass) {
    const Recipe r = recipe("[]", R"({"choice": 0, "target": {"kelvin": 9300},
                                      "tolerance_duv": {"gain": 0.002, "offset": 0.004}})");
    const DamagedRun run = calibrate(r, {{Command::WhiteBalanceSet, 0, 4, Kind::RaiseFrameByte}});

    ASSERT_EQ(run.ending.result.temperatures.size(), 1u);
    const TemperatureResult& temperature = run.ending.result.temperatures[0];
    ASSERT_NE(temperature.words, nominal) << "the loop wrote no word";
    EXPECT_FALSE(run.ending.result.passed);
    EXPECT_EQ(run.ending.exitStatus(), 5) << run.ending.result.failure;
    EXPECT_THAT(run.ending.result.failure, HasSubstr("the read-back before the pass failed: wb-read: "));
    EXPECT_THAT(run.ending.result.failure, HasSubstr("the set was sent"));
    // The read-back was read again, and found the same words each time.
    EXPECT_EQ(repetitions.size(), CommandRepeater::attempts - 1);
    const whitebalance::Words held = HostPanelMeter::storedWords(reference, 0);
    for (unsigned w = 0; w < held.size(); ++w) {
        EXPECT_EQ(held[w], temperature.words[w] + (temperature.words[w] == nominal[w] ? 0 : 8)) << w;
    }
}

// The link's direct set checks the value before it makes the byte: a word read as 5024
// would have gone out as 928 (its eighth cut to a byte). Nothing off the range is sent.
TEST(DirectSet, OffTheRangeIsRefusedBeforeAnythingIsSent) {
    stationtest::StationPeer peer;
    const StationSecrets secrets = StationSecrets::fromBuild();
    SerialPort port(peer.port(), factoryprotocol::lineBaud);
    std::ostringstream ignored;
    Station station(port, secrets, {}, ignored);
    StationLink link(station, secrets);

    for (const std::uint16_t value : {5024, 2048, 2044}) {
        EXPECT_THROW(link.setWord(0, 0, whitebalance::GreenGain, value), LinkError) << value;
        EXPECT_EQ(link.failure(), ExitStatus::Usage);
    }
    EXPECT_EQ(peer.leftOver(), "");
}

}  // namespace
