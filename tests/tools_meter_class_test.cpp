// The simulated meter's classes through its socket: what it tells of itself and the
// station's meter taking it, its scatter by the class's figures, the read time of
// --meter-latency class, the options' refusals, and the launcher passing the class and
// the read time to every set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Colour.h"
#include "MeterLine.h"
#include "MeterReadTime.h"
#include "MeterRepeatability.h"
#include "SimMeter.h"
#include "SimProcess.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using testing::HasSubstr;
using toolstest::ChildProcess;
using toolstest::MeterLine;
using toolstest::SimProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each row starts a simulator and checks its figures twice: as the text it sends, and as the
// values SimMeter holds after connecting. The rows also fix the precedence: no option means the
// analyser, and an explicit --meter-noise wins over the class, so colorimeter with 0.001 has to
// equal ofSigma(0.001).
TEST(SimMeterClass, TheMeterTellsItsFiguresAndTheStationsMeterTakesThem) {
    const struct {
        std::vector<std::string> arguments;
        MeterRepeatability figures;
    } cases[] = {
        {{}, MeterRepeatability::analyser()},
        {{"--meter-class", "analyser"}, MeterRepeatability::analyser()},
        {{"--meter-class", "colorimeter"}, MeterRepeatability::colorimeter()},
        {{"--meter-class", "colorimeter", "--meter-noise", "0.001"}, MeterRepeatability::ofSigma(0.001)},
        {{"--meter-noise", "0"}, MeterRepeatability::ofSigma(0)},
    };
    for (const auto& meter : cases) {
        SCOPED_TRACE(testing::PrintToString(meter.arguments));
        SimProcess sim(meter.arguments);
        EXPECT_EQ(MeterLine(sim.meterPort()).exchange("repeatability"), meter.figures.text());
        SimMeter station(sim.meterPort());
        EXPECT_EQ(station.repeatability(), meter.figures);
    }
}

// The white at backlight 50 is above 100 cd/m², the 20 % grey well below: the analyser
// changes band between them, the colorimeter grows as 1/√Y.
TEST(SimMeterClass, ReadingsScatterByTheClasssFiguresAtTheWhiteAndTheGrey) {
    constexpr int count = 600;
    for (const char* meterClass : {"analyser", "colorimeter"}) {
        const auto figures = *MeterRepeatability::ofClass(meterClass);
        // The scatter's seed is derived from the panel's, so a fixed panel seed makes the sample
        // figures below repeat from run to run.
        SimProcess sim({"--meter-class", meterClass, "--panel-seed", "4"});
        SimMeter meter(sim.meterPort());
        for (const double level : {100.0, 20.0}) {
            SCOPED_TRACE(std::string(meterClass) + " at " + std::to_string(level) + " %");
            meter.show(level);
            const auto truth = meter.truth();
            // The two levels must fall on either side of 100 cd/m², or the analyser would be tried
            // in one band only.
            ASSERT_EQ(truth.Y > 100, level == 100) << truth.Y;
            double mean = 0;
            std::vector<double> xs;
            for (int i = 0; i < count; ++i) xs.push_back(colour::chromaticity(meter.read()).x);
            // The mean has to be complete before the squares are summed, hence two passes over the
            // readings.
            for (const double x : xs) mean += x / count;
            double squares = 0;
            for (const double x : xs) squares += (x - mean) * (x - mean);
            // Sigma is taken at the true luminance, not at a scattered reading. With 600 readings
            // the allowed 15 % is about five standard errors of the sample's own sigma.
            const double sigma = figures.xyAt(truth.Y);
            // The sample σ scatters by about 3 % of σ here.
            EXPECT_NEAR(std::sqrt(squares / (count - 1)), sigma, 0.15 * sigma);
            // No bias is asked for, so the readings centre on the truth. The mean of 600 has a
            // standard error of sigma / 24.5, and five of those allow about 0.2 sigma.
            EXPECT_NEAR(mean, colour::chromaticity(truth).x, 5 * sigma / std::sqrt(count));
        }
    }
}

// Only lower bounds: a read takes at least its class's read time for the field (the
// figures themselves are MeterReadTime's, checked apart). At backlight 50 the white is
// some 400 cd/m² and black 0.25: the analyser's fastest band and its middle one.
TEST(SimMeterClass, WithTheClassesReadTimeEachReadTakesItsClasssTime) {
    const struct {
        const char* meterClass;
        const char* level;
        std::chrono::milliseconds least;
    } cases[] = {
        {"analyser", "100", 50ms},
        {"analyser", "0", 200ms},
        {"reference", "100", 1000ms},
        {"colorimeter", "100", 100ms},
    };
    for (const auto& field : cases) {
        SCOPED_TRACE(std::string(field.meterClass) + " at " + field.level + " %");
        SimProcess sim({"--meter-class", field.meterClass, "--meter-latency", "class"});
        MeterLine meter(sim.meterPort());
        ASSERT_EQ(meter.exchange(std::string("pattern ") + field.level), "ok");
        // The read time depends on the luminance, so the truth is fetched first, outside the timed
        // span.
        const auto luminance = parseXyz(*meter.exchange("truth"))->Y;
        // Confirms that the field still lies in the band its row was written for, such as 50 ms
        // for the analyser's white and 200 ms for its black. A changed panel then fails here and
        // not in the timing.
        EXPECT_EQ(MeterReadTime::ofClass(field.meterClass)->at(luminance), field.least) << luminance;
        // The span runs from before the request to after the answer. The round trip can only
        // lengthen it, so the lower bound holds on a slow machine too.
        const auto asked = Clock::now();
        EXPECT_THAT(meter.exchange("read"), testing::Optional(testing::Not(testing::StartsWith("error"))));
        EXPECT_GE(Clock::now() - asked, field.least);
    }
}

// A refusal is exit status 2 with a message naming the option or the form expected. The rows hold
// near misses: a negative seed that must not wrap round to a large unsigned one, a step without
// its DY, and a misspelt class.
TEST(SimMeterClass, AnUnknownClassOrReadTimeIsAUsageError) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--meter-class", "spectroradiometer"}, "--meter-class"},
        {{"--meter-bias", "-1"}, "neither none nor a number from 0 to 2^64 - 1: -1"},
        {{"--meter-drift", "step:3:0.01"}, "not step:AFTER:DX:DY or ramp:AFTER:DX:DY: step:3:0.01"},
        {{"--meter-drift", "slide:3:0.01:0"}, "not step:AFTER:DX:DY or ramp:AFTER:DX:DY"},
        {{"--meter-latency", "clas"}, "neither class nor a whole number of ms: clas"},
        {{"--meter-latency", "-5"}, "neither class nor a whole number of ms: -5"},
    };
    for (const auto& bad : cases) {
        const auto result = toolstest::run(TAVO_TV_SIM_PROGRAM, bad.arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(bad.arguments);
        EXPECT_THAT(result.err, HasSubstr(bad.error));
    }
    // The launcher takes the number of sets first, and 2 is valid, so the refusal comes from the
    // option after it.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } launcherCases[] = {
        {{"2", "--meter-class", "spectroradiometer"}, "--meter-class"},
        {{"2", "--meter-bias", "seven"}, "neither none nor a number from 0 to 2^64 - 1: seven"},
        {{"2", "--meter-drift", "ramp:1:a:0"}, "not step:AFTER:DX:DY or ramp:AFTER:DX:DY: ramp:1:a:0"},
    };
    for (const auto& bad : launcherCases) {
        const auto sets = toolstest::run(TAVO_TV_SIMS_PROGRAM, bad.arguments);
        EXPECT_EQ(sets.status, 2) << testing::PrintToString(bad.arguments);
        EXPECT_THAT(sets.err, HasSubstr(bad.error));
    }
}

TEST(SimMeterClass, TheLauncherGivesEverySetTheClassAndTheReadTime) {
    // The macro supplies the vector's initialiser; the list is empty when the built programs run
    // directly.
    const std::vector<std::string> emulator TAVO_TOOL_LAUNCHER;
    if (!emulator.empty()) GTEST_SKIP() << "the launcher's children cannot run under the build's emulator";
    // Declared before the launcher and so destroyed after it: the folder outlives the process
    // object that uses it.
    const tavotest::TempFolder folder{"tavo-meter-class-test"};
    ChildProcess launcher(TAVO_TV_SIMS_PROGRAM, {"2", "--dir", folder.path(), "--meter-class", "colorimeter",
                                                 "--meter-latency", "class"});
    std::vector<std::string> lines;
    // Only lines gathered up to this one are searched below, so every set has to print its meter
    // port before it.
    ASSERT_TRUE(launcher.waitForLine("sets running: 2", 30s, &lines)) << launcher.errorOutput();
    std::map<std::string, std::string> meters;
    for (const auto& line : lines) {
        const std::string marker = ": meter port: ";
        // A line such as "set1: meter port: P" becomes meters["set1"] = "P"; lines without the
        // marker are passed over.
        if (const auto at = line.find(marker); at != std::string::npos)
            meters[line.substr(0, at)] = line.substr(at + marker.size());
    }
    ASSERT_EQ(meters.size(), 2u);
    // Both sets read a dim grey at once: each takes the colorimeter's time for it.
    std::vector<std::unique_ptr<MeterLine>> connections;
    // Starts above any luminance met here, so the first truth replaces it.
    double dimmest = 1e9;
    for (const auto& [name, port] : meters) {
        // The vector holds pointers, so this reference to the MeterLine stays good when the vector
        // grows.
        auto& meter = *connections.emplace_back(std::make_unique<MeterLine>(port));
        EXPECT_EQ(meter.exchange("repeatability"), MeterRepeatability::colorimeter().text()) << name;
        ASSERT_EQ(meter.exchange("pattern 5"), "ok");
        dimmest = std::min(dimmest, parseXyz(*meter.exchange("truth"))->Y);
    }
    // Dimmer fields take the colorimeter longer, so the dimmest of the two panels sets the time by
    // which both answers can be in.
    const auto least = MeterReadTime::ofClass("colorimeter")->at(dimmest);
    ASSERT_GE(least, 1000ms) << dimmest;
    const auto asked = Clock::now();
    // Both requests go out before either answer is awaited, so the reads overlap; exchange would
    // run them one after the other.
    for (auto& meter : connections) meter->send("read");
    for (auto& meter : connections) EXPECT_TRUE(meter->answer(60s));
    EXPECT_GE(Clock::now() - asked, least);
    launcher.signal(SIGTERM);
    EXPECT_EQ(launcher.wait(10s), 0);
}

// Which figure the verdict counted on, in the report: the sim meter's own word before
// the recipe's meter_noise; a command meter, which cannot tell, the recipe's.
TEST(SimMeterClass, TheReportSaysWhichFigureTheVerdictUsedAndWhence) {
    const tavotest::TempFolder folder{"tavo-meter-class-report"};
    const std::string recipe = (std::filesystem::path(folder.path()) / "recipe.json").string();
    // The stream is a temporary, closed at the end of this statement, so the recipe is complete
    // before the station opens it. It names the colorimeter while the simulator's meter is an
    // analyser by default, so the class reported shows which source won.
    std::ofstream(recipe) << R"({"reference_source": 3, "copy_to_sources": [0],
        "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "meter_noise": "colorimeter",
        "colour_temperatures": [
        {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}]})";
    SimProcess sim({"--panel-seed", "2"});
    // The command meter echoes the same three numbers at every read and its pattern command does
    // nothing; the set adjusted is still the simulator.
    const struct {
        std::vector<std::string> equipment;
        const char* meterClass;
        const char* source;
    } cases[] = {
        {{"--meter", "sim:" + sim.meterPort()}, "analyser", "the meter"},
        {{"--meter", "command:echo 120 125 140", "--pattern", "command:true"},
         "colorimeter",
         "the recipe's meter_noise"},
    };
    for (const auto& run : cases) {
        SCOPED_TRACE(run.source);
        // Both runs write to the same path. A report left from the first would name the analyser
        // and fail the second row.
        const std::string report = (std::filesystem::path(folder.path()) / "report.json").string();
        std::vector<std::string> arguments = {"--port", sim.stationPort(), "calibrate", recipe, "--report",
                                              report,   "--no-db"};
        arguments.insert(arguments.end(), run.equipment.begin(), run.equipment.end());
        const auto result = toolstest::run(TAVO_STATION_PROGRAM, arguments);
        // Statuses 0 and 1 both pass, since only the origin of the figure is tested. Any other
        // stops the test with the station's error output before the report is parsed.
        ASSERT_TRUE(result.status == 0 || result.status == 1) << result.err;
        std::ifstream file(report);
        const auto written = nlohmann::json::parse(file);
        const auto figures = *MeterRepeatability::ofClass(run.meterClass);
        EXPECT_EQ(written.at("meter_noise").at("class"), run.meterClass);
        // Compared exactly, so the report has to carry the figure unrounded.
        EXPECT_EQ(written.at("meter_noise").at("sigma_xy_100"), figures.xy100);
        EXPECT_EQ(written.at("meter_noise").at("source"), run.source);
    }
}

}  // namespace
