// The simulated set's panel and the meter in front of it, as a station sees them: the
// light follows what the console stores, each seed is a panel of its own, the meter
// scatters about the truth, takes its time for a read without holding up anyone else,
// and refuses what it cannot serve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MeterLine.h"
#include "ShownLight.h"
#include "SimMeter.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"

namespace {

using testing::StartsWith;
using toolstest::MeterLine;
using toolstest::SimProcess;
using whitebalance::Xyz;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double xOf(const Xyz& light) { return light.X / (light.X + light.Y + light.Z); }
double yOf(const Xyz& light) { return light.Y / (light.X + light.Y + light.Z); }

// Equal as the meter prints them, to nine significant digits.
bool same(const Xyz& a, const Xyz& b) {
    const auto close = [](double p, double q) {
        return std::abs(p - q) <= 1e-8 * std::max(std::abs(p), 1.0);
    };
    return close(a.X, b.X) && close(a.Y, b.Y) && close(a.Z, b.Z);
}

// A simulated set, the station's console commands and its meter.
class PanelSim : public testing::Test {
protected:
    void SetUp() override {
        const auto unlocked = station({"unlock"});
        ASSERT_EQ(unlocked.status, 0) << unlocked.err;
    }

    toolstest::RunResult station(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--port", sim.stationPort()});
        return toolstest::run(TAVO_STATION_PROGRAM, arguments);
    }
    void command(const std::vector<std::string>& arguments) {
        const auto result = station(arguments);
        ASSERT_EQ(result.status, 0) << testing::PrintToString(arguments) << ": " << result.err;
    }
    Xyz truthAt(double level) {
        meter.show(level);
        return meter.truth();
    }

    SimProcess sim;
    SimMeter meter{sim.meterPort()};
};

// The start: source 23 (the station's source 3), colour temperature 1 (the station's
// colour-temp 0; its 1 is colour temperature 2, its 2 is 0), backlight 50, every word
// 1024.
TEST_F(PanelSim, AStoredOrSteppedWordShowsAtOnce) {
    const Xyz nominal = truthAt(80);
    command({"wb-set", "3", "0", "0", "1200"});
    const Xyz redder = truthAt(80);
    EXPECT_GT(xOf(redder), xOf(nominal) + 0.005) << "raising the red gain of what is shown";
    EXPECT_GT(redder.Y, nominal.Y);
    command({"wb-step", "2", "3"});
    const Xyz bluer = truthAt(80);
    EXPECT_LT(xOf(bluer), xOf(redder)) << "raising the blue gain";
    EXPECT_LT(yOf(bluer), yOf(redder)) << "raising the blue gain";
    // Words of a source that is not shown change nothing on the screen.
    command({"wb-set", "0", "0", "0", "400"});
    EXPECT_TRUE(same(truthAt(80), bluer));
}

TEST_F(PanelSim, ThePatternLevelAndTheBacklightScaleTheLight) {
    const Xyz white = truthAt(100);
    const Xyz nearWhite = truthAt(80);
    const Xyz grey = truthAt(20);
    EXPECT_LT(grey.Y, nearWhite.Y / 5) << "a power law, not a straight line";
    EXPECT_LT(nearWhite.Y, white.Y);
    EXPECT_GT(truthAt(0).Y, 0) << "a black field still shows the black level";
    command({"backlight", "-25"});
    const Xyz dimmed = truthAt(80);
    EXPECT_NEAR(dimmed.Y / nearWhite.Y, 25.0 / 50.0, 1e-6);
    EXPECT_NEAR(xOf(dimmed), xOf(nearWhite), 1e-9) << "the backlight keeps the colour";
}

TEST_F(PanelSim, EachColourTemperatureAndSourceShowsItsOwnWords) {
    const Xyz shown = truthAt(80);
    command({"wb-set", "3", "2", "0", "1600"});
    EXPECT_TRUE(same(truthAt(80), shown)) << "the words of a colour temperature not shown";
    command({"colour-temp", "2"});
    const Xyz other = truthAt(80);
    EXPECT_GT(xOf(other), xOf(shown) + 0.01) << "colour-temp 2 shows its own, redder words";
    command({"colour-temp", "0"});
    EXPECT_TRUE(same(truthAt(80), shown));
    // Another source (the station's 0) still holds nominal words in the colour
    // temperature it shows; the words of source 23 come back with it.
    command({"wb-set", "3", "0", "2", "1600"});
    const Xyz onSource23 = truthAt(80);
    ASSERT_FALSE(same(onSource23, shown));
    command({"source", "0"});
    EXPECT_TRUE(same(truthAt(80), shown)) << "source 0 shows its own words";
    command({"source", "3"});
    EXPECT_TRUE(same(truthAt(80), onSource23));
}

TEST_F(PanelSim, ABadRequestIsAnsweredWithAnErrorAndTheMeterCarriesOn) {
    MeterLine line(sim.meterPort());
    const std::string refused[] = {"",          "bogus",         "pattern",     "pattern 101", "pattern -1",
                                   "pattern x", "pattern 50 60", "pattern nan", "READ",        "truth now"};
    for (const auto& request : refused)
        EXPECT_THAT(line.exchange(request), testing::Optional(StartsWith("error "))) << "'" << request << "'";
    EXPECT_EQ(line.exchange("pattern 42.5"), "ok");
    // The pattern is the screen's, whoever set it.
    const Xyz onScreen = meter.truth();
    meter.show(42.5);
    EXPECT_TRUE(same(meter.truth(), onScreen));
}

// A meter of its own per simulator and one after the other on the same one.
TEST(PanelSimSeeds, EachSeedIsAPanelOfItsOwnAndARunRepeats) {
    SimProcess first({"--panel-seed", "1"});
    SimProcess second({"--panel-seed", "2"});
    SimProcess again({"--panel-seed", "1"});
    SimProcess nominal;
    EXPECT_NE(first.meterPort(), second.meterPort());
    const auto lightOf = [](const SimProcess& sim) {
        SimMeter meter(sim.meterPort());
        meter.show(80);
        return meter.truth();
    };
    const auto readingsOf = [](const SimProcess& sim) {
        std::vector<double> readings;
        SimMeter meter(sim.meterPort());
        for (int i = 0; i < 3; ++i) readings.push_back(meter.read().X);
        return readings;
    };
    EXPECT_GT(std::abs(xOf(lightOf(first)) - xOf(lightOf(second))), 1e-4) << "seeds 1 and 2";
    EXPECT_GT(std::abs(xOf(lightOf(first)) - xOf(lightOf(nominal))), 1e-4) << "seed 1 and no seed";
    EXPECT_TRUE(same(lightOf(first), lightOf(again)));
    EXPECT_EQ(readingsOf(first), readingsOf(again));
    EXPECT_NE(readingsOf(first), readingsOf(second));
}

struct Scatter {
    double mean = 0;
    double deviation = 0;
};

Scatter scatterOf(const std::vector<double>& values) {
    Scatter scatter;
    for (const double value : values) scatter.mean += value / static_cast<double>(values.size());
    for (const double value : values)
        scatter.deviation +=
            (value - scatter.mean) * (value - scatter.mean) / static_cast<double>(values.size() - 1);
    scatter.deviation = std::sqrt(scatter.deviation);
    return scatter;
}

// The white at backlight 50 is far above 100 cd/m²: x and y scatter by sigma itself.
TEST(PanelSimNoise, ReadingsScatterAboutTheTruthBySigmaAndNoiseZeroReadsTheTruth) {
    constexpr double sigma = 0.002;
    constexpr int count = 400;
    SimProcess noisy({"--meter-noise", std::to_string(sigma)});
    SimMeter meter(noisy.meterPort());
    const Xyz truth = meter.truth();
    ASSERT_GT(truth.Y, 100);
    std::vector<double> xs;
    for (int i = 0; i < count; ++i) xs.push_back(xOf(meter.read()));
    const Scatter scatter = scatterOf(xs);
    EXPECT_NEAR(scatter.mean, xOf(truth), 4 * sigma / std::sqrt(count));
    EXPECT_NEAR(scatter.deviation, sigma, 0.2 * sigma);

    SimProcess silent({"--meter-noise", "0"});
    SimMeter exact(silent.meterPort());
    for (const double level : {80.0, 20.0}) {
        exact.show(level);
        EXPECT_TRUE(same(exact.read(), exact.truth())) << level;
    }
}

TEST(PanelSimLatency, AReadTakesTheMetersTimeWhileOthersAreServed) {
    // Long enough that the other client's exchange is done well within it.
    constexpr auto latency = 1500ms;
    SimProcess sim({"--meter-latency", std::to_string(latency.count())});
    MeterLine slow(sim.meterPort());
    MeterLine other(sim.meterPort());
    const auto asked = Clock::now();
    slow.send("read");
    slow.send("truth");
    EXPECT_THAT(other.exchange("truth"), testing::Optional(testing::Not(StartsWith("error"))));
    EXPECT_EQ(slow.answer(0ms), std::nullopt) << "the read came before the other client's truth";
    const auto reading = slow.answer();
    EXPECT_GE(Clock::now() - asked, latency);
    ASSERT_TRUE(reading);
    EXPECT_THAT(slow.answer(), testing::Optional(testing::Not(StartsWith("error"))))
        << "what came after the read";
}

TEST(PanelSimStop, StoppingTheSimulatorRemovesTheMetersSocket) {
    std::string path;
    {
        SimProcess sim;
        path = sim.meterPort();
        EXPECT_TRUE(std::filesystem::is_socket(path));
        MeterLine connected(path);
        EXPECT_EQ(sim.stop(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

// A picture-mode record or a source out of range selects no picture.
TEST(ShownLightTest, ACorruptedRecordOrSourceShowsBlack) {
    const ShownLight light(std::nullopt);
    hostsim::HostState valid;
    valid.currentSource = static_cast<HXL_INPUT_SOURCE_TYPE>(23);
    valid.backlight = 50;
    valid.pictureModes.resize(HXL_INPUT_SOURCE_NUM);
    const Xyz black = light.at(PanelField::grey(0), valid);
    ASSERT_GT(light.at(PanelField::grey(80), valid).Y, 10 * black.Y);

    struct Corruption {
        const char* what;
        std::int32_t source;
        std::uint32_t mode;
    };
    const Corruption corruptions[] = {
        {"picture mode 10", 23, 10},
        {"picture mode 2^32 - 1", 23, 0xffffffffu},
        {"source -1", -1, 0},
        {"source 45", HXL_INPUT_SOURCE_NUM, 0},
    };
    for (const auto& corruption : corruptions) {
        hostsim::HostState state = valid;
        state.currentSource = static_cast<HXL_INPUT_SOURCE_TYPE>(corruption.source);
        state.pictureModes[23].u32CurrentMode = corruption.mode;
        EXPECT_TRUE(same(light.at(PanelField::grey(80), state), black)) << corruption.what;
    }
}

}  // namespace
