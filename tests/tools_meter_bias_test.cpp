// The simulated meter's own error and identity, through its socket: no error by default
// (the readings of before, to the digit), a seed's matrix for this panel, the truth left
// true, the full primary fields, a drift counted in readings, a serial of each meter's
// own, and the launcher giving every set's meter an error of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Colour.h"
#include "MeterLine.h"
#include "MeterNoise.h"
#include "MeterResponse.h"
#include "PanelField.h"
#include "PanelModel.h"
#include "SimMeter.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using toolstest::ChildProcess;
using toolstest::MeterLine;
using toolstest::SimProcess;
using whitebalance::Chromaticity;
using whitebalance::Xyz;
using namespace std::chrono_literals;

// The stand-in host's start: every word 1024, backlight 50.
constexpr double startBacklight = 50;
constexpr std::uint64_t panelSeed = 4;

whitebalance::Words nominalWords() {
    whitebalance::Words words{};
    words.fill(whitebalance::nominalWord);
    return words;
}

Xyz lightOf(MeterLine& meter, const std::string& request) {
    const auto answer = meter.exchange(request);
    const auto light = answer ? parseXyz(*answer) : std::nullopt;
    EXPECT_TRUE(light) << request << ": " << answer.value_or("no answer");
    return light.value_or(Xyz{});
}

// Equal as the meter prints them, to nine significant digits.
bool same(const Xyz& a, const Xyz& b) {
    const auto close = [](double p, double q) {
        return std::abs(p - q) <= 1e-8 * std::max(std::abs(p), 1.0);
    };
    return close(a.X, b.X) && close(a.Y, b.Y) && close(a.Z, b.Z);
}

std::string printed(const Xyz& light) {
    char text[96];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g", light.X, light.Y, light.Z);
    return text;
}

const struct Field {
    const char* pattern;
    PanelField field;
} fields[] = {
    {"100", PanelField::grey(100)},
    {"20", PanelField::grey(20)},
    {"red", PanelField::full(PanelField::Primary::Red)},
    {"green", PanelField::full(PanelField::Primary::Green)},
    {"blue", PanelField::full(PanelField::Primary::Blue)},
};

// The light the simulator's panel shows for a field at the start.
Xyz panelLight(const PanelField& field) {
    return PanelModel(panelSeed).light(field.channelLevels(), nominalWords(), startBacklight);
}

// Without --meter-bias, or with none, a reading is the true light scattered as it
// always was: the unbiased meter's model, reading for reading.
TEST(SimMeterBias, NoneReadsTheTrueLightAsBeforeToTheDigit) {
    SimProcess plain({"--panel-seed", std::to_string(panelSeed)});
    SimProcess none({"--panel-seed", std::to_string(panelSeed), "--meter-bias", "none"});
    MeterLine plainMeter(plain.meterPort());
    MeterLine noneMeter(none.meterPort());
    // The scatter's seed as the simulator derives it from the panel's.
    MeterNoise model(MeterRepeatability::analyser(), panelSeed ^ 0x9e3779b97f4a7c15U);
    for (const char* level : {"100", "20"}) {
        ASSERT_EQ(plainMeter.exchange(std::string("pattern ") + level), "ok");
        ASSERT_EQ(noneMeter.exchange(std::string("pattern ") + level), "ok");
        const Xyz truth = panelLight(PanelField::grey(std::stod(level)));
        for (int reading = 0; reading < 10; ++reading) {
            const std::string expected = printed(model.read(truth));
            EXPECT_EQ(plainMeter.exchange("read"), expected) << level << " % reading " << reading;
            EXPECT_EQ(noneMeter.exchange("read"), expected) << level << " % reading " << reading;
        }
    }
}

// Without scatter a biased reading is exactly the meter's matrix for this panel times
// the true light; the truth stays the panel's light; the reference has no bias.
TEST(SimMeterBias, ASeedsMeterReadsThroughItsMatrixForThisPanelAndTheTruthStaysTrue) {
    for (const char* meterClass : {"analyser", "colorimeter", "reference"}) {
        SCOPED_TRACE(meterClass);
        SimProcess sim({"--panel-seed", std::to_string(panelSeed), "--meter-class", meterClass,
                        "--meter-noise", "0", "--meter-bias", "9"});
        MeterLine meter(sim.meterPort());
        const auto figures = MeterResponse::ofClass(meterClass);
        const ColourMatrix matrix =
            figures ? MeterResponse(*figures, 9).on(PanelModel(panelSeed).primaries()) : ColourMatrix();
        double largestError = 0;
        for (const auto& shown : fields) {
            SCOPED_TRACE(shown.pattern);
            ASSERT_EQ(meter.exchange(std::string("pattern ") + shown.pattern), "ok");
            const Xyz truth = lightOf(meter, "truth");
            EXPECT_TRUE(same(truth, panelLight(shown.field)));
            const Xyz read = lightOf(meter, "read");
            EXPECT_TRUE(same(read, matrix * truth))
                << printed(read) << " against " << printed(matrix * truth);
            const Chromaticity readXy = colour::chromaticity(read);
            const Chromaticity trueXy = colour::chromaticity(truth);
            largestError =
                std::max({largestError, std::abs(readXy.x - trueXy.x), std::abs(readXy.y - trueXy.y)});
        }
        if (figures) {
            EXPECT_GT(largestError, 0.1 * figures->white);
        } else {
            EXPECT_LT(largestError, 1e-8);
        }
    }
}

// The generator's full red, green and blue fields: each shows its primary alone, whose
// chromaticity is the panel's primary once the black field's faint light (its leak and
// flare, in every field) is taken away.
TEST(SimMeterBias, TheFullPrimaryFieldsShowThePanelsPrimaries) {
    SimProcess sim({"--panel-seed", std::to_string(panelSeed)});
    SimMeter meter(sim.meterPort());
    meter.show(0);
    const Xyz black = meter.truth();
    const PanelModel panel(panelSeed);
    for (const auto primary :
         {PanelField::Primary::Red, PanelField::Primary::Green, PanelField::Primary::Blue}) {
        SCOPED_TRACE(std::string(PanelField::nameOf(primary)));
        meter.showPrimary(primary);
        const Xyz shown = meter.truth();
        ASSERT_GT(shown.Y, 20 * black.Y);
        const Chromaticity alone =
            colour::chromaticity({shown.X - black.X, shown.Y - black.Y, shown.Z - black.Z});
        const Chromaticity primaryXy = panel.primaries().at(static_cast<std::size_t>(primary));
        EXPECT_NEAR(alone.x, primaryXy.x, 1e-6);
        EXPECT_NEAR(alone.y, primaryXy.y, 1e-6);
    }
    meter.show(100);
    EXPECT_TRUE(same(meter.truth(), panelLight(PanelField::grey(100)))) << "a grey again after the primaries";
}

// Shifts of x and y from the truth, reading by reading (truth between them counts for
// nothing).
TEST(SimMeterDrift, AStepAppearsAfterTheGivenReadingAndARampGrowsByEach) {
    const struct {
        const char* drift;
        std::vector<Chromaticity> shifts;
    } cases[] = {
        {"step:3:0.004:-0.001", {{0, 0}, {0, 0}, {0, 0}, {0.004, -0.001}, {0.004, -0.001}}},
        {"ramp:1:0.001:0.002", {{0, 0}, {0.001, 0.002}, {0.002, 0.004}, {0.003, 0.006}}},
    };
    for (const auto& drifting : cases) {
        SCOPED_TRACE(drifting.drift);
        SimProcess sim({"--meter-noise", "0", "--meter-drift", drifting.drift});
        MeterLine meter(sim.meterPort());
        for (std::size_t reading = 0; reading < drifting.shifts.size(); ++reading) {
            const Chromaticity truth = colour::chromaticity(lightOf(meter, "truth"));
            const Chromaticity read = colour::chromaticity(lightOf(meter, "read"));
            EXPECT_NEAR(read.x - truth.x, drifting.shifts[reading].x, 1e-8) << "reading " << reading + 1;
            EXPECT_NEAR(read.y - truth.y, drifting.shifts[reading].y, 1e-8) << "reading " << reading + 1;
        }
    }
}

// A serial is eight digits, the same for the same meter, another for another; the
// station's sim meter tells it with its kind.
TEST(SimMeterIdentity, EachMeterTellsASerialOfItsOwn) {
    const struct {
        std::vector<std::string> arguments;
        const char* kind;
    } meters[] = {
        {{"--meter-bias", "5"}, "sim analyser"},
        {{"--meter-bias", "5", "--panel-seed", "3"}, "sim analyser"},
        {{"--meter-bias", "6", "--meter-class", "reference"}, "sim reference"},
        {{"--panel-seed", "3"}, "sim analyser"},
    };
    std::vector<std::string> serials;
    for (const auto& started : meters) {
        SCOPED_TRACE(testing::PrintToString(started.arguments));
        SimProcess sim(started.arguments);
        const auto serial = MeterLine(sim.meterPort()).exchange("serial");
        ASSERT_THAT(serial, testing::Optional(testing::MatchesRegex("[0-9]{8}")));
        serials.push_back(*serial);
        EXPECT_EQ(SimMeter(sim.meterPort()).identity(), (MeterIdentity{started.kind, *serial}));
    }
    EXPECT_EQ(serials[0], serials[1]) << "the bias seed names the meter, whatever the panel";
    EXPECT_NE(serials[0], serials[2]);
    EXPECT_NE(serials[0], serials[3]);
}

TEST(SimMeterBias, TheLauncherGivesEverySetsMeterAnErrorOfItsOwnAndTheDrift) {
    const std::vector<std::string> emulator TAVO_TOOL_LAUNCHER;
    if (!emulator.empty()) GTEST_SKIP() << "the launcher's children cannot run under the build's emulator";
    const tavotest::TempFolder folder{"tavo-meter-bias-test"};
    ChildProcess launcher(TAVO_TV_SIMS_PROGRAM, {"2", "--dir", folder.path(), "--meter-bias", "7",
                                                 "--meter-noise", "0", "--meter-drift", "step:1:0.02:0"});
    std::vector<std::string> lines;
    ASSERT_TRUE(launcher.waitForLine("sets running: 2", 30s, &lines)) << launcher.errorOutput();
    std::map<std::string, std::string> serials;
    for (const auto& line : lines) {
        const std::string marker = ": meter port: ";
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        MeterLine meter(line.substr(at + marker.size()));
        const std::string name = line.substr(0, at);
        serials[name] = meter.exchange("serial").value_or("");
        const double truth = colour::chromaticity(lightOf(meter, "truth")).x;
        const double first = colour::chromaticity(lightOf(meter, "read")).x;
        const double second = colour::chromaticity(lightOf(meter, "read")).x;
        EXPECT_GT(std::abs(first - truth), 1e-6) << name << ": the meter's own error";
        EXPECT_LT(std::abs(first - truth), 0.003) << name;
        EXPECT_NEAR(second - first, 0.02, 1e-8) << name << ": the drift after the first reading";
    }
    ASSERT_EQ(serials.size(), 2u);
    EXPECT_NE(serials["set1"], serials["set2"]);
    launcher.signal(SIGTERM);
    EXPECT_EQ(launcher.wait(10s), 0);
}

}  // namespace
