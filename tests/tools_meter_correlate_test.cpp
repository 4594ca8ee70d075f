// A meter's correlation to the plant's reference through tavo-station: the golden set
// measured by the reference simulator, a biased simulator correlated against it, and
// its readings through the matrix then the reference's to within what the matrix
// claims; and the golden-set files and meters the correlation refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Colour.h"
#include "FourFields.h"
#include "GoldenSet.h"
#include "MeterMatrixFile.h"
#include "PanelField.h"
#include "SimMeter.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using testing::HasSubstr;
using toolstest::SimProcess;
using whitebalance::Chromaticity;
using whitebalance::Xyz;
using namespace std::chrono_literals;

constexpr const char* panelSeed = "7";

toolstest::RunResult station(const std::vector<std::string>& arguments) {
    return toolstest::run(TAVO_STATION_PROGRAM, arguments, 60s);
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The reference at the golden set (the panel of panelSeed), and the fixture's meter,
// a colorimeter with an error of its own, in front of the same panel.
class Correlation : public testing::Test {
protected:
    tavotest::TempFolder folder{"tavo-correlate"};
    SimProcess reference{{"--panel-seed", panelSeed, "--meter-class", "reference"}};
    SimProcess fixture{{"--panel-seed", panelSeed, "--meter-class", "colorimeter", "--meter-bias", "5"}};
    const std::string golden = folder / "golden.json";
    const std::string matrices = folder / "matrices.json";

    void measureGolden() {
        const auto made = station({"meter", "golden", golden, "--meter", "sim:" + reference.meterPort(),
                                   "--name", "gold-1", "--serial", "G0001"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    toolstest::RunResult correlate(const std::string& goldenFile) {
        return station({"meter", "correlate", goldenFile, "--meter", "sim:" + fixture.meterPort(),
                        "--matrices", matrices, "--readings", "8"});
    }
};

// The largest |Δx|, |Δy| between a light and the truth.
double errorXy(const Xyz& light, const Xyz& truth) {
    const Chromaticity a = colour::chromaticity(light);
    const Chromaticity b = colour::chromaticity(truth);
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

Xyz meanOf(SimMeter& meter, int count) {
    Xyz sum;
    for (int i = 0; i < count; ++i) {
        const Xyz light = meter.read();
        sum = {sum.X + light.X, sum.Y + light.Y, sum.Z + light.Z};
    }
    return {sum.X / count, sum.Y / count, sum.Z / count};
}

// The matrix recovers the meter's response: on each of the four fields the corrected
// mean reading lies within the matrix's residual and uncertainty (and the mean's own
// scatter) of the true light, though the raw one lies far outside; and a second
// correlation is kept beside the first, not in its place.
TEST_F(Correlation, TheMatrixTakesABiasedMetersReadingsToTheTruth) {
    measureGolden();
    const auto first = correlate(golden);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("matrix 1 for sim colorimeter"));
    const std::vector<MeterMatrix> kept = MeterMatrixFile(matrices).all();
    ASSERT_EQ(kept.size(), 1U);
    const MeterMatrix& matrix = kept.front();
    EXPECT_EQ(matrix.goldenName, "gold-1");
    EXPECT_EQ(matrix.reference.kind, "sim reference");

    SimMeter meter(fixture.meterPort());
    EXPECT_EQ(matrix.meter, meter.identity());
    constexpr int readings = 16;
    // The colorimeter's σ at 100 cd/m² and above; every field here is brighter.
    const double meanScatter = 0.0005 / std::sqrt(readings);
    const double bound = matrix.systematicXy() + 3 * matrix.uncertainty + 4 * meanScatter;
    double largestRaw = 0;
    const std::vector<std::pair<const char*, std::optional<PanelField::Primary>>> fields = {
        {"white", std::nullopt},
        {"red", PanelField::Primary::Red},
        {"green", PanelField::Primary::Green},
        {"blue", PanelField::Primary::Blue}};
    for (const auto& [name, primary] : fields) {
        SCOPED_TRACE(name);
        primary ? meter.showPrimary(*primary) : meter.show(100);
        const Xyz truth = meter.truth();
        const Xyz raw = meanOf(meter, readings);
        largestRaw = std::max(largestRaw, errorXy(raw, truth));
        EXPECT_LE(errorXy(matrix.corrected(raw), truth), bound);
        EXPECT_NEAR(matrix.corrected(raw).Y / truth.Y, 1, 0.02);
    }
    EXPECT_GT(largestRaw, 3 * bound) << "the meter's own error is too small to show the correction";

    const auto second = correlate(golden);
    ASSERT_EQ(second.status, 0) << second.err;
    const std::vector<MeterMatrix> both = MeterMatrixFile(matrices).all();
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both[0].id, 1);
    EXPECT_EQ(both[0].made, matrix.made);
    EXPECT_EQ(both[1].id, 2);
    EXPECT_EQ(MeterMatrixFile(matrices).latest(meter.identity())->id, 2);
}

// A golden-set file that is damaged, or whose fields a meter other than a reference
// measured, is a usage error before the fixture's meter is read, and keeps no matrix.
TEST_F(Correlation, ADamagedGoldenSetOrOneOfAnotherMeterKindIsRefused) {
    measureGolden();
    const std::string text = readText(golden);
    nlohmann::json foreign = nlohmann::json::parse(text);
    foreign["reference"]["kind"] = "sim colorimeter";
    nlohmann::json noLight = nlohmann::json::parse(text);
    noLight["fields"]["green"]["y"] = 0;
    const struct {
        const char* name;
        std::string content;
        const char* says;
    } cases[] = {
        {"cut short", text.substr(0, text.size() / 2), "damaged"},
        {"no golden set", R"({"format": "tavo-station learning", "version": 1})", "not a golden-set file"},
        {"a field without light", noLight.dump(), "green: no light"},
        {"measured by a colorimeter", foreign.dump(), "no reference"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        const std::string path = folder / "bad.json";
        writeText(path, bad.content);
        const auto refused = correlate(path);
        EXPECT_EQ(refused.status, 2);
        EXPECT_THAT(refused.err, HasSubstr(bad.says));
        EXPECT_FALSE(std::filesystem::exists(matrices));
    }
}

// Only a reference measures a golden set: the simulator's other meters tell their class
// and are refused before a field is shown, with no file made.
TEST_F(Correlation, AGoldenSetIsMeasuredWithAReferenceAlone) {
    const auto refused =
        station({"meter", "golden", golden, "--meter", "sim:" + fixture.meterPort(), "--name", "g"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("a sim colorimeter meter is no reference"));
    EXPECT_FALSE(std::filesystem::exists(golden));
}

}  // namespace
