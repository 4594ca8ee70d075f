/*
 * Checks the JSON report and the SVG plot made from a calibration result, with results built by
 * hand so that no set or meter takes part. A sample with one passed and one failed colour
 * temperature and one copy feeds most tests; some change their own copy of it to describe runs
 * that ended early. Report values are compared with the fields they came from. For the plot,
 * expected positions come from its own place and length, so the tests follow whatever scale it
 * chooses.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "CalibrationPlot.h"
#include "CalibrationReport.h"
#include "Colour.h"
#include "FactoryCustomer.h"

namespace {

using nlohmann::json;
using Level = CalibrationReading::Level;

// Derives the light from x and y with Y fixed at 100: x 0.30 and y 0.31 give X = 0.30 / 0.31 * 100
// = 96.8 and Z = 0.39 / 0.31 * 100 = 125.8. So y must not be 0. The distance duv is taken to the
// target passed in, which has to be that of the reading's own colour temperature.
CalibrationReading reading(unsigned choice, Level level, whitebalance::Words words, double x, double y,
                           const whitebalance::Chromaticity& target) {
    CalibrationReading result;
    result.choice = choice;
    result.level = level;
    result.levelPercent = level == Level::Gain ? 80 : 20;
    result.words = words;
    result.xy = {x, y};
    result.light = {x / y * 100, 100, (1 - x - y) / y * 100};
    result.duv = colour::deltaUv(result.xy, target);
    return result;
}

// Two colour temperatures, the first passed in four readings, the second failed at a
// clamp, and one copy.
CalibrationResult sampleResult() {
    CalibrationResult result;
    TemperatureResult cool;
    cool.choice = 0;
    cool.targetText = "9300 K";
    cool.target = {0.28315, 0.29711};
    cool.gainTolerance = 0.001;
    cool.offsetTolerance = 0.002;
    cool.passed = true;
    cool.reads = 4;
    cool.copyChecks = 1;
    cool.words = {1000, 1016, 1040, 1024, 1032, 1008};
    cool.wordsInSet = cool.words;
    cool.path = {
        reading(0, Level::Gain, {1024, 1024, 1024, 1024, 1024, 1024}, 0.2720, 0.2800, cool.target),
        reading(0, Level::Offset, {1000, 1016, 1040, 1024, 1024, 1024}, 0.2790, 0.2905, cool.target),
        reading(0, Level::Gain, {1000, 1016, 1040, 1024, 1032, 1008}, 0.2829, 0.2969, cool.target),
        reading(0, Level::Offset, {1000, 1016, 1040, 1024, 1032, 1008}, 0.2840, 0.2985, cool.target)};
    // The last reading of each level, both taken at the words this colour temperature ended on.
    // The first two in the path were taken at other words and cannot be final.
    cool.finalGain = cool.path[2];
    cool.finalOffset = cool.path[3];
    TemperatureResult warm;
    warm.choice = 1;
    warm.targetText = "x 0.3127 y 0.3290";
    warm.target = {0.3127, 0.3290};
    warm.gainTolerance = 0.0015;
    warm.offsetTolerance = 0.003;
    warm.reason = "blue gain would have to leave 30..2017";
    warm.reads = 2;
    warm.words = {2017, 1024, 30, 1024, 1024, 1024};
    warm.wordsInSet = warm.words;
    warm.path = {reading(1, Level::Gain, {1024, 1024, 1024, 1024, 1024, 1024}, 0.3000, 0.3100, warm.target),
                 reading(1, Level::Gain, {2017, 1024, 30, 1024, 1024, 1024}, 0.3080, 0.3200, warm.target)};
    // It failed before its grey was read: no final reading there.
    warm.finalGain = warm.path[1];
    result.temperatures = {cool, warm};
    SourceCheck copy;
    copy.source = 0;
    copy.choice = 0;
    copy.passed = true;
    copy.reading = reading(0, Level::Gain, cool.words, 0.2831, 0.2972, cool.target);
    copy.reading.copyCheck = true;
    result.copies = {copy};
    // One failed colour temperature fails the run. With failure left empty the report has to say
    // "fail", not "incomplete".
    result.passed = false;
    return result;
}

// A key that is absent makes at() throw, so a missing field fails the test. Values are compared
// exactly, as json writes doubles so that they read back unchanged.
void expectReading(const json& entry, const CalibrationReading& expected) {
    EXPECT_EQ(entry.at("choice"), expected.choice);
    EXPECT_EQ(entry.at("level"), expected.level == Level::Gain ? "gain" : "offset");
    EXPECT_EQ(entry.at("level_percent"), expected.levelPercent);
    EXPECT_EQ(entry.at("words").get<whitebalance::Words>(), expected.words);
    EXPECT_EQ(entry.at("X"), expected.light.X);
    EXPECT_EQ(entry.at("Y"), expected.light.Y);
    EXPECT_EQ(entry.at("Z"), expected.light.Z);
    EXPECT_EQ(entry.at("x"), expected.xy.x);
    EXPECT_EQ(entry.at("y"), expected.xy.y);
    EXPECT_EQ(entry.at("duv"), expected.duv);
    EXPECT_EQ(entry.at("copy_check"), expected.copyCheck);
}

TEST(CalibrationReport, TheFileParsesBackWithTheResultsFieldsAndValues) {
    const auto result = sampleResult();
    tavotest::TempFolder folder;
    CalibrationReport(result).write(folder / "report.json");
    const json report = json::parse(factorytest::readFile(folder / "report.json"));

    EXPECT_EQ(report.at("verdict"), "fail");
    EXPECT_FALSE(report.contains("failure"));
    ASSERT_EQ(report.at("colour_temperatures").size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& expected = result.temperatures[i];
        const json& entry = report["colour_temperatures"][i];
        EXPECT_EQ(entry.at("choice"), expected.choice);
        EXPECT_EQ(entry.at("verdict"), expected.passed ? "pass" : "fail");
        EXPECT_EQ(entry.contains("reason"), !expected.passed);
        EXPECT_EQ(entry.at("reads"), expected.reads);
        EXPECT_EQ(entry.at("copy_checks"), expected.copyChecks);
        EXPECT_EQ(entry.at("words").get<whitebalance::Words>(), expected.words);
        EXPECT_EQ(entry.at("words_in_set").get<whitebalance::Words>(), expected.wordsInSet);
        EXPECT_EQ(entry.at("target").at("text"), expected.targetText);
        EXPECT_EQ(entry.at("target").at("x"), expected.target.x);
        EXPECT_EQ(entry.at("tolerance_duv").at("gain"), expected.gainTolerance);
        EXPECT_EQ(entry.at("tolerance_duv").at("offset"), expected.offsetTolerance);
        EXPECT_EQ(entry.at("final").at("x"), expected.finalGain.xy.x);
        EXPECT_EQ(entry.at("final").at("y"), expected.finalGain.xy.y);
        EXPECT_EQ(entry.at("final").at("duv"), expected.finalGain.duv);
        // Tells from the path whether the grey was read at all. The warm one has only gain
        // readings, so its final_offset must be null.
        const bool greyRead =
            std::any_of(expected.path.begin(), expected.path.end(),
                        [](const CalibrationReading& r) { return r.level == Level::Offset; });
        if (greyRead) {
            EXPECT_EQ(entry.at("final_offset").at("duv"), expected.finalOffset.duv);
            // The same two whites in ΔE: the farther in u′v′ is the farther in CIEDE2000 too.
            const double whiteDe = entry["final"].at("de2000");
            const double greyDe = entry["final_offset"].at("de2000");
            EXPECT_GE(whiteDe, 0);
            // Compares the two orders instead of fixed ΔE figures. For the cool one the white is
            // off by 0.00025 in x and 0.00021 in y, the grey by 0.00085 and 0.00139, so both sides
            // are true. The two measures need not agree in order for other colours, so this can
            // change with the sample's figures.
            EXPECT_EQ(whiteDe < greyDe, expected.finalGain.duv < expected.finalOffset.duv);
        } else {
            EXPECT_TRUE(entry.at("final_offset").is_null()) << "a level never read has no final reading";
        }
        // ASSERT ends the test when the lengths differ; the loop below would otherwise index past
        // the end of a shorter list.
        ASSERT_EQ(entry.at("path").size(), expected.path.size());
        for (std::size_t r = 0; r < expected.path.size(); ++r)
            expectReading(entry["path"][r], expected.path[r]);
    }
    EXPECT_EQ(report["colour_temperatures"][1]["reason"], "blue gain would have to leave 30..2017");
    ASSERT_EQ(report.at("copies").size(), 1u);
    EXPECT_EQ(report["copies"][0].at("source"), 0);
    EXPECT_EQ(report["copies"][0].at("verdict"), "pass");
    expectReading(report["copies"][0].at("reading"), result.copies[0].reading);
    EXPECT_EQ(report, CalibrationReport(result).json());
}

// A run that ended during a colour temperature and during a copy: both are listed as
// incomplete with the reason, the colour temperature with its readings so far and the
// words the set holds now, the copy without a check reading.
TEST(CalibrationReport, WhatWasInProgressWhenTheRunEndedIsIncomplete) {
    CalibrationResult result = sampleResult();
    result.failure = "wb-set 3 1 2 1016: no reply within 1000 ms";
    TemperatureResult& warm = result.temperatures[1];
    warm.reason = "the run ended here: " + result.failure + "; nothing more was written";
    warm.incomplete = true;
    // The sample has both sets of words equal. With different ones, a report that swapped the two
    // fields fails the checks below.
    warm.wordsInSet = {1024, 1024, 1016, 1024, 1024, 1024};
    SourceCheck copy;
    copy.source = 1;
    copy.choice = 0;
    copy.incomplete = true;
    copy.reason = "the run ended here, with 2 of the 6 words copied: " + result.failure;
    result.copies.push_back(copy);

    const json report = CalibrationReport(result).json();

    // The sample alone gives "fail"; the failure text turns it into "incomplete". The colour
    // temperature that finished earlier still keeps its own "pass".
    EXPECT_EQ(report.at("verdict"), "incomplete");
    EXPECT_EQ(report.at("failure"), result.failure);
    const json& entry = report["colour_temperatures"][1];
    EXPECT_EQ(entry.at("verdict"), "incomplete");
    EXPECT_EQ(entry.at("reason"), warm.reason);
    EXPECT_EQ(entry.at("reads"), 2);
    EXPECT_EQ(entry.at("path").size(), 2u);
    EXPECT_EQ(entry.at("words").get<whitebalance::Words>(), warm.words);
    EXPECT_EQ(entry.at("words_in_set").get<whitebalance::Words>(), warm.wordsInSet);
    EXPECT_EQ(report["colour_temperatures"][0].at("verdict"), "pass");
    ASSERT_EQ(report.at("copies").size(), 2u);
    const json& unfinished = report["copies"][1];
    EXPECT_EQ(unfinished.at("verdict"), "incomplete");
    EXPECT_EQ(unfinished.at("reason"), copy.reason);
    EXPECT_FALSE(unfinished.contains("reading"));
}

// The run ended after a move, before either level was read at the new words: both
// levels were read, at other words, yet neither has a final reading. The report says
// none, where a final at x 0, y 0 would read as a perfect result; the white read at the
// words the run ended on keeps its final.
TEST(CalibrationReport, ALevelNotReadAtTheWordsItEndedOnHasNoFinalReading) {
    CalibrationResult result = sampleResult();
    result.failure = "meter: exit status 1";
    TemperatureResult& warm = result.temperatures[1];
    // Added while warm.words still holds the old words, so the reading belongs to words the run
    // then leaves. Below the next assignment to words it would become a reading at the final ones.
    warm.path.push_back(reading(1, Level::Offset, warm.words, 0.3090, 0.3210, warm.target));
    warm.reads = 3;
    warm.words = {2009, 1024, 38, 1024, 1024, 1024};
    // The path still has readings of both levels, so a report that only asked whether a level was
    // ever read would give a final here.
    warm.finalGain = {};
    warm.finalOffset = {};
    warm.incomplete = true;
    warm.reason = "the run ended here: " + result.failure + "; its starting words were put back";
    TemperatureResult& cool = result.temperatures[0];
    cool.passed = false;
    cool.incomplete = true;
    // Only the grey is emptied, which checks that the levels are judged separately: final keeps
    // its figures while final_offset is null.
    cool.finalOffset = {};

    const json report = CalibrationReport(result).json();
    const json& left = report["colour_temperatures"][1];
    EXPECT_TRUE(left.at("final").is_null()) << left["final"].dump();
    EXPECT_TRUE(left.at("final_offset").is_null()) << left["final_offset"].dump();
    const json& half = report["colour_temperatures"][0];
    EXPECT_EQ(half.at("final").at("x"), cool.finalGain.xy.x);
    EXPECT_TRUE(half.at("final").at("de2000").is_number());
    EXPECT_TRUE(half.at("final_offset").is_null());
}

TEST(CalibrationReport, ARunThatFailedAsAWholeSaysWhy) {
    CalibrationResult result;
    result.failure = "meter command 'probe': exit status 2";
    const json report = CalibrationReport(result).json();
    EXPECT_EQ(report.at("verdict"), "incomplete");
    EXPECT_EQ(report.at("failure"), result.failure);
    // The list must be present though empty, since at() throws on an absent key.
    EXPECT_TRUE(report.at("colour_temperatures").empty());
}

TEST(CalibrationReport, WritingReplacesTheFileWholeAndLeavesNothingElse) {
    tavotest::TempFolder folder;
    // The old content is not JSON, so any of it left in the file would make the parse below throw.
    factorytest::writeFile(folder / "report.json", "an older report that is much longer than the new one\n");
    CalibrationResult passed;
    passed.passed = true;
    passed.temperatures.emplace_back().passed = true;
    CalibrationReport(passed).write(folder / "report.json");
    EXPECT_EQ(json::parse(factorytest::readFile(folder / "report.json")).at("verdict"), "pass");
    std::size_t files = 0;
    // A temporary file left behind by the write would make the count two.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 1u);
    try {
        // With its folder missing, write must throw instead of failing quietly; the next line is
        // reached only if it did not.
        CalibrationReport(passed).write(folder / "missing/report.json");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("missing/report.json"), std::string::npos) << error.what();
    }
}

TEST(CalibrationReport, ALineForThePersonGivesLevelWordsAndChromaticity) {
    // This is the cool colour temperature's first offset reading. Four decimals are expected, so
    // 0.279 appears as 0.2790, and the two spaces before 20 are part of the expected text.
    const auto line = describeReading(sampleResult().temperatures[0].path[1]);
    EXPECT_NE(line.find("colour-temp 0"), std::string::npos) << line;
    EXPECT_NE(line.find("offset  20 %"), std::string::npos) << line;
    EXPECT_NE(line.find("1000 1016 1040 1024 1024 1024"), std::string::npos) << line;
    EXPECT_NE(line.find("x 0.2790 y 0.2905"), std::string::npos) << line;
    char duv[32];
    std::snprintf(duv, sizeof duv, "Δu′v′ %.4f", sampleResult().temperatures[0].path[1].duv);
    EXPECT_NE(line.find(duv), std::string::npos) << line;
}

// Every element opened is closed, in order, under one <svg> root.
bool wellFormed(const std::string& svg) {
    // Names of the elements still open, innermost last. For <svg><circle/></svg>, svg is pushed,
    // circle is skipped because it closes itself, and </svg> pops svg, leaving the list empty.
    std::vector<std::string> open;
    // Group 1 is the slash of a closing tag, 2 the name, 3 the slash of a self-closing tag. The
    // middle matches as little as possible, or it would swallow that last slash. The regex needs a
    // name of its own because the iterator keeps a pointer to it.
    const std::regex tag(R"(<(/?)([A-Za-z][\w-]*)[^>]*?(/?)>)");
    bool sawRoot = false;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tag); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m[1] == "/") {
            if (open.empty() || open.back() != m[2]) return false;
            open.pop_back();
        } else if (m[3] != "/") {
            // Once the root has been seen, an element opened at the top would be a second root.
            if (open.empty() && sawRoot) return false;
            sawRoot = sawRoot || m[2] == "svg";
            open.push_back(m[2]);
        }
    }
    return sawRoot && open.empty();
}

// Spells the centre as the plot is expected to: 70 and 20 give cx="70.00" cy="20.00". A change of
// precision or attribute order in the plot needs the same change here.
std::string at(const CalibrationPlot::Point& point) {
    char text[64];
    std::snprintf(text, sizeof text, "cx=\"%.2f\" cy=\"%.2f\"", point.x, point.y);
    return text;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) ++n;
    return n;
}

TEST(CalibrationPlot, DrawsEachTargetsCirclesAndThePathOfReadingsWhereTheyAre) {
    const auto result = sampleResult();
    tavotest::TempFolder folder;
    const CalibrationPlot plot(result);
    plot.write(folder / "plot.svg");
    const std::string svg = factorytest::readFile(folder / "plot.svg");
    EXPECT_EQ(svg, plot.svg());
    EXPECT_TRUE(wellFormed(svg));
    EXPECT_NE(svg.find(">u′<"), std::string::npos);
    EXPECT_NE(svg.find(">v′<"), std::string::npos);
    EXPECT_GE(count(svg, "class=\"tick\""), 6u);

    EXPECT_EQ(count(svg, "class=\"tolerance gain\""), 2u);
    EXPECT_EQ(count(svg, "class=\"tolerance offset\""), 2u);
    std::size_t readings = 0;
    for (const auto& temperature : result.temperatures) {
        SCOPED_TRACE(temperature.targetText);
        // The plot works in u′v′: x 0.3127 y 0.3290 becomes u′ 0.1978 v′ 0.4683 before place turns
        // it into drawing units.
        const auto target = at(plot.place(colour::uvPrime(temperature.target)));
        char radius[32];
        std::snprintf(radius, sizeof radius, " r=\"%.2f\"", plot.length(temperature.gainTolerance));
        // Class, centre and radius are searched as one string, so the right radius around another
        // target does not count.
        EXPECT_NE(svg.find("class=\"tolerance gain\" " + target + radius), std::string::npos);
        std::snprintf(radius, sizeof radius, " r=\"%.2f\"", plot.length(temperature.offsetTolerance));
        EXPECT_NE(svg.find("class=\"tolerance offset\" " + target + radius), std::string::npos);
        EXPECT_NE(svg.find(temperature.targetText), std::string::npos);
        for (const auto& reading : temperature.path) {
            const auto place = plot.place(colour::uvPrime(reading.xy));
            const std::string level = reading.level == Level::Gain ? "gain" : "offset";
            EXPECT_NE(svg.find("class=\"reading " + level + "\" " + at(place)), std::string::npos);
            // The readings must fall in the 500 by 500 area from (70, 20) to (570, 520), so the
            // scale has to cover the whole path and not just the circles.
            EXPECT_GE(place.x, 70);
            EXPECT_LE(place.x, 570);
            EXPECT_GE(place.y, 20);
            EXPECT_LE(place.y, 520);
            ++readings;
        }
    }
    // Four cool readings and two warm ones give six. The copy's reading is in the result too, but
    // must not be drawn with this class.
    EXPECT_EQ(count(svg, "class=\"reading "), readings);
    // The warm target has no offset readings, so three paths in all.
    EXPECT_EQ(count(svg, "<polyline"), 3u);
}

TEST(CalibrationPlot, UPointsRightAndVPointsUpOnOneScale) {
    const CalibrationPlot plot(sampleResult());
    const auto origin = plot.place({0.19, 0.45});
    const auto right = plot.place({0.191, 0.45});
    const auto up = plot.place({0.19, 0.451});
    EXPECT_GT(right.x, origin.x);
    EXPECT_DOUBLE_EQ(right.y, origin.y);
    // In SVG y grows downwards, so a larger v′ must give a smaller y.
    EXPECT_LT(up.y, origin.y);
    // Both steps are 0.001, so equal distances mean one scale for both axes. Without that, a
    // tolerance in u′v′ could not be drawn as a circle.
    EXPECT_NEAR(right.x - origin.x, origin.y - up.y, 1e-9);
    // The radii come from length and the centres from place, so the two must agree for a reading
    // to show on the right side of its circle.
    EXPECT_NEAR(right.x - origin.x, plot.length(0.001), 1e-9);
}

}  // namespace
