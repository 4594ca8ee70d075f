// The station's calibration against the console in this process, through a wire that
// damages one reply (or frame) on purpose: a flipped digit, a doubled byte, a dropped
// digit, a word above what a set holds, and direct sets that land on other values than
// were sent. None is believed: the set never passes, the station sends nothing after a
// damaged read, no direct set goes out off its range, and the run ends as a reply of no
// known shape does (status 5), naming the command and showing the reply. On a sound
// wire the same run passes, the checks costing wire time alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleSet.h"
#include "FactoryProtocol.h"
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
        Station station(port, secrets, {}, ignored);
        HostPanelMeter meter;
        std::ostringstream out;
        JsonLog log(out);
        SetCalibration calibration(station, secrets, r, meter, meter);
        calibration.record(log, "A1");
        DamagedRun run{calibration.run({}), {}};
        run.records = tavotest::jsonRecords(out.str());
        return run;
    }

    std::optional<ConsoleSet> set;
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
    for (unsigned choice : {0u, 1u}) {
        EXPECT_EQ(HostPanelMeter::storedWords(reference, choice),
                  run.ending.result.temperatures[choice].words);
        EXPECT_EQ(HostPanelMeter::storedWords(0, choice), run.ending.result.temperatures[choice].words);
    }
}

struct DamagedRead {
    const char* what;
    Damage damage;
    const char* problem;  // what the failure says of the reply
    int status = 5;       // a reply of no known shape; 3 when none was complete
};

void PrintTo(const DamagedRead& c, std::ostream* os) { *os << c.what; }

class DamagedFirstRead : public DamagedWire, public testing::WithParamInterface<DamagedRead> {};

// The first wb-read's reply is "1024 1024 1024 1024 1024 1024 \nACK\n": each damage to
// it ends the run before any word is written, with the set as it started.
TEST_P(DamagedFirstRead, IsNeverBelievedAndNothingIsWritten) {
    const DamagedRun run = calibrate(recipe("[0]", twoTemperatures), {GetParam().damage});

    EXPECT_EQ(run.ending.exitStatus(), GetParam().status) << run.ending.result.failure;
    EXPECT_FALSE(run.ending.result.passed);
    EXPECT_THAT(run.ending.result.failure, HasSubstr("wb-read: "));
    EXPECT_THAT(run.ending.result.failure, HasSubstr(GetParam().problem));
    EXPECT_TRUE(run.ending.result.temperatures.empty());
    for (unsigned source : {0u, reference})
        for (unsigned choice : {0u, 1u}) EXPECT_EQ(HostPanelMeter::storedWords(source, choice), nominal);
    const std::vector<json> commands = run.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_THAT(commands.back()["command"].get<std::string>(), "wb-read");
    for (const json& command : commands)
        EXPECT_FALSE(command["command"].get<std::string>().starts_with("wb-set")) << command.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedFirstRead,
    testing::Values(
        // "1025": a word a set may hold; the second read disagrees.
        DamagedRead{
            "a flipped digit", {Command::WhiteBalanceRead, 1, 3, Kind::FlipBit, 0}, "two reads disagree"},
        // "10024".
        DamagedRead{
            "a doubled byte", {Command::WhiteBalanceRead, 1, 1, Kind::DoubleByte}, "unexpected reply"},
        // "124": a word a set may hold; the second read disagrees.
        DamagedRead{
            "a dropped digit", {Command::WhiteBalanceRead, 1, 1, Kind::DropByte}, "two reads disagree"},
        // "5024".
        DamagedRead{"a word above range",
                    {Command::WhiteBalanceRead, 1, 0, Kind::FlipBit, 2},
                    "unexpected reply \"5024 1024"},
        // The confirming read damaged instead: "1124".
        DamagedRead{"a flipped digit in the second read",
                    {Command::WhiteBalanceRead, 2, 1, Kind::FlipBit, 0},
                    "two reads disagree"},
        // The ACK's line end becomes a backspace: the reply never completes.
        DamagedRead{"a damaged line end",
                    {Command::WhiteBalanceRead, 1, 34, Kind::FlipBit, 1},
                    "no complete reply",
                    3}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A word above range in the second colour temperature's first read, the words it would
// have been copied from: it is not taken, and no direct set follows it.
TEST_F(DamagedWire, AWordAboveRangeInALaterReadIsNeverCopied) {
    // wb-reads 1 and 2 start the first colour temperature; 3 the second. Byte 5 is the
    // first digit of green gain.
    const DamagedRun run =
        calibrate(recipe("[0]", twoTemperatures), {{Command::WhiteBalanceRead, 3, 5, Kind::FlipBit, 2}});

    EXPECT_EQ(run.ending.exitStatus(), 5) << run.ending.result.failure;
    EXPECT_FALSE(run.ending.result.passed);
    EXPECT_THAT(run.ending.result.failure, HasSubstr("unexpected reply \"1024 5024 "));
    const std::vector<json> commands = run.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back()["command"], "wb-read");
    EXPECT_EQ(commands.back()["status"], "unexpected-reply");
    EXPECT_EQ(HostPanelMeter::storedWords(0, 0), nominal);
    EXPECT_EQ(HostPanelMeter::storedWords(0, 1), nominal);
}

// A read whose words the station set outright itself (the copy check's, after the copy)
// is checked against them: a flipped bit is a wire fault, not the copy's light.
TEST_F(DamagedWire, AWordSetOutrightMustReadBackAsSent) {
    // wb-reads 1..4 start the two colour temperatures; 5 is the copy check of the first.
    // Byte 6 is a digit of green gain (red gain has three or four digits).
    const DamagedRun run =
        calibrate(recipe("[0]", twoTemperatures), {{Command::WhiteBalanceRead, 5, 6, Kind::FlipBit, 0}});

    EXPECT_EQ(run.ending.exitStatus(), 5) << run.ending.result.failure;
    EXPECT_FALSE(run.ending.result.passed);
    EXPECT_THAT(run.ending.result.failure, HasSubstr("gives green gain as "));
    EXPECT_THAT(run.ending.result.failure, HasSubstr(", but the set was sent "));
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
