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
#include "IsoTime.h"
#include "JsonRecords.h"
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

// A recipe that asks for a matrix at most a day old.
std::string recipeText(bool askMatrix) {
    return std::string(R"({"reference_source": 3, "copy_to_sources": [], "max_reads": 20,
      "pattern_levels": {"gain": 80, "offset": 20},)") +
           (askMatrix ? R"("matrix_max_age_hours": 24,)" : "") +
           R"("colour_temperatures": [{"choice": 0, "target": {"kelvin": 9300},
        "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})";
}

// The words the simulated set holds for source 3, colour temperature 0.
nlohmann::json wordsInTheSet(const std::string& port, const tavotest::TempFolder& folder) {
    const std::string script = folder / "read.txt";
    writeText(script, "unlock\nsource 3\ncolour-temp 0\nwb-read\n");
    const auto read = station({"--port", port, "--json", "run", script});
    EXPECT_EQ(read.status, 0) << read.err;
    for (const nlohmann::json& record : tavotest::jsonRecords(read.out))
        if (record.value("command", "") == "wb-read") return record["result"];
    ADD_FAILURE() << read.out;
    return {};
}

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

// A calibration reads the meter through its newest matrix, and the report names it:
// the set it passes is within tolerance by the true light, not by the meter's error.
TEST_F(Correlation, ACalibrationReadsThroughTheMatrixAndTheReportNamesIt) {
    measureGolden();
    ASSERT_EQ(correlate(golden).status, 0);
    ASSERT_EQ(correlate(golden).status, 0);
    const std::string recipe = folder / "recipe.json";
    writeText(recipe, recipeText(true));
    const std::string report = folder / "report.json";
    const auto run =
        station({"--port", fixture.stationPort(), "calibrate", recipe, "--meter",
                 "sim:" + fixture.meterPort(), "--matrices", matrices, "--report", report, "--no-db"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("meter matrix 2 of " + matrices));
    const nlohmann::json correction = tavotest::readJsonFile(report)["meter_correction"];
    EXPECT_EQ(correction["matrix"], 2);
    EXPECT_EQ(correction["golden_set"]["name"], "gold-1");
    EXPECT_EQ(correction["golden_set"]["serial"], "G0001");
    EXPECT_LT(correction["age_hours"].get<double>(), 1);
    // The verdict counted what the matrix may leave.
    EXPECT_DOUBLE_EQ(tavotest::readJsonFile(report)["meter_noise"]["systematic_xy"].get<double>(),
                     correction["residual_xy"].get<double>() + correction["uncertainty_xy"].get<double>());

    SimMeter meter(fixture.meterPort());
    meter.show(80);
    const auto target = colour::daylightWhite(9300);
    ASSERT_TRUE(target);
    // The tolerance, and what the matrix may leave beside it.
    const double allowed = 0.001 + 2 * correction["uncertainty_xy"].get<double>();
    EXPECT_LE(colour::deltaUv(colour::chromaticity(meter.truth()), *target), allowed);
}

// A matrix older than the recipe allows, or none where the recipe asks for one, is
// refused with status 2 before the set is sent anything: its words stay as they were,
// and the message names the meter and the correlation to run. A meter that corrects
// itself is never corrected again, whatever the recipe asks.
TEST_F(Correlation, AStaleMatrixOrNoneIsRefusedUpFront) {
    measureGolden();
    ASSERT_EQ(correlate(golden).status, 0);
    nlohmann::json stale = tavotest::readJsonFile(matrices);
    stale["matrices"][0]["made"] = IsoTime::format(std::chrono::system_clock::now() - std::chrono::hours(25));
    const std::string staleFile = folder / "stale.json";
    writeText(staleFile, stale.dump());
    const std::string recipe = folder / "recipe.json";
    writeText(recipe, recipeText(true));
    const std::string serial = SimMeter(fixture.meterPort()).identity().serial;

    const nlohmann::json before = wordsInTheSet(fixture.stationPort(), folder);
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {"a stale matrix", {"--matrices", staleFile}, "old, the recipe allows 24.0 h"},
        {"no matrix file", {}, "no matrix file was given"},
        {"none for this meter", {"--matrices", folder / "none.json"}, "has no matrix in"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        std::vector<std::string> arguments = {"--port",  fixture.stationPort(),        "calibrate", recipe,
                                              "--meter", "sim:" + fixture.meterPort(), "--no-db"};
        arguments.insert(arguments.end(), refused.options.begin(), refused.options.end());
        const auto run = station(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, HasSubstr("meter sim colorimeter " + serial));
        EXPECT_THAT(run.err, HasSubstr(refused.says));
        EXPECT_THAT(run.err, HasSubstr("tavo-station meter correlate"));
    }
    EXPECT_EQ(wordsInTheSet(fixture.stationPort(), folder), before);

    const std::string report = folder / "report.json";
    const auto itself =
        station({"--port", fixture.stationPort(), "calibrate", recipe, "--meter",
                 "sim:" + fixture.meterPort(), "--meter-corrects-itself", "--no-db", "--report", report});
    EXPECT_NE(itself.status, 2) << itself.err;
    EXPECT_EQ(tavotest::readJsonFile(report)["meter_correction"],
              nlohmann::json({{"self_correcting", true}}));
}

// The golden set checked through the matrix: an honest meter stays in control check
// after check and is calibrated with; one whose readings step away after its
// correlation is marked drifted, and calibrate refuses it, sending the set nothing,
// until a supervisor overrides, which the report records.
TEST(GoldenSetChecks, ADriftedMeterIsRefusedAndAnHonestOneIsNot) {
    tavotest::TempFolder folder{"tavo-check"};
    SimProcess reference{{"--panel-seed", panelSeed, "--meter-class", "reference"}};
    const std::string golden = folder / "golden.json";
    ASSERT_EQ(
        station({"meter", "golden", golden, "--meter", "sim:" + reference.meterPort(), "--name", "gold-1"})
            .status,
        0);
    const std::string recipe = folder / "recipe.json";
    writeText(recipe, recipeText(false));
    // The correlation reads 4 × 8 fields; every reading after it is off by 0.003.
    for (const bool drifting : {false, true}) {
        SCOPED_TRACE(drifting ? "drifting" : "honest");
        std::vector<std::string> options = {"--panel-seed", panelSeed,      "--meter-class",
                                            "colorimeter",  "--meter-bias", "5"};
        if (drifting) options.insert(options.end(), {"--meter-drift", "step:32:0.003:0.003"});
        SimProcess fixture(options);
        const std::string meter = "sim:" + fixture.meterPort();
        const std::string matrices = folder / (drifting ? "drifting.json" : "honest.json");
        ASSERT_EQ(station({"meter", "correlate", golden, "--meter", meter, "--matrices", matrices,
                           "--readings", "8"})
                      .status,
                  0);
        bool drifted = false;
        for (int check = 0; check < 6 && !drifted; ++check) {
            const auto checked =
                station({"meter", "check", golden, "--meter", meter, "--matrices", matrices});
            ASSERT_TRUE(checked.status == 0 || checked.status == 1) << checked.err;
            drifted = checked.status == 1;
            EXPECT_THAT(checked.out, HasSubstr(drifted ? "drifted" : "in control"));
        }
        EXPECT_EQ(drifted, drifting);
        EXPECT_EQ(MeterMatrixFile(matrices).all().front().drifted(), drifting);
        // As /api/health shows it.
        const nlohmann::json states = MeterMatrixFile(matrices).states(std::chrono::system_clock::now());
        ASSERT_EQ(states.size(), 1U);
        EXPECT_EQ(states[0]["state"], drifting ? "drifted" : "in control");
        EXPECT_EQ(states[0]["matrix"], 1);
        EXPECT_EQ(std::abs(states[0]["ewma"]["x"].get<double>()) > states[0]["limit"]["x"].get<double>() ||
                      std::abs(states[0]["ewma"]["y"].get<double>()) > states[0]["limit"]["y"].get<double>(),
                  drifting);

        const nlohmann::json before = wordsInTheSet(fixture.stationPort(), folder);
        const std::string report = folder / "report.json";
        const std::vector<std::string> calibrate = {
            "--port", fixture.stationPort(), "calibrate", recipe,     "--meter",
            meter,    "--matrices",          matrices,    "--report", report,
            "--no-db"};
        const auto run = station(calibrate);
        if (drifting) {
            EXPECT_EQ(run.status, 2);
            EXPECT_THAT(run.err, HasSubstr("drifted at its check"));
            EXPECT_EQ(wordsInTheSet(fixture.stationPort(), folder), before);
            std::vector<std::string> overridden = calibrate;
            overridden.emplace_back("--override-drift");
            EXPECT_NE(station(overridden).status, 2);
            const nlohmann::json correction = tavotest::readJsonFile(report)["meter_correction"];
            EXPECT_EQ(correction["drift_override"], true);
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_FALSE(tavotest::readJsonFile(report)["meter_correction"].contains("drifted"));
        }
    }
}

}  // namespace
