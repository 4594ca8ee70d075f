/*
 * Turns a calibration result into a JSON report for machines and single readings into a line of
 * text for people. CalibrationReport::json builds the document from one helper for each kind of
 * record, and the helpers share CalibrationReport::reading, so a reading has the same keys in a
 * temperature's path and in a copy check. Keys that apply only to some outcomes are left out when
 * they do not apply, while a final reading that does not exist is written as null. Whoever parses
 * the report has to allow for both.
 */
#include "CalibrationReport.h"

#include <algorithm>
#include <cstdio>

#include "Colour.h"
#include "RepeatabilityPool.h"
#include "WholeFile.h"

namespace {

using nlohmann::json;

// A final reading: where it is, how far from the target in u′v′ and, for people who
// judge whites in ΔE, as CIEDE2000 against the target white.
json finalReading(const CalibrationReading& reading, const whitebalance::Chromaticity& target) {
    return {{"x", reading.xy.x},
            {"y", reading.xy.y},
            {"duv", reading.duv},
            {"de2000", colour::deltaE2000(reading.xy, target)}};
}

// A level not read at the words it ended on (never read, its readings no light of the
// screen, or the run ended after a move) has no final reading: null, not a reading at
// x 0, y 0, which would read as a perfect result.
json finalReading(const TemperatureResult& result, CalibrationReading::Level level) {
    // hasFinal is asked before any figure is used; the nullptr returned for a level without a
    // final reading becomes JSON null, so the key is still there.
    const CalibrationReading& final =
        level == CalibrationReading::Level::Gain ? result.finalGain : result.finalOffset;
    if (!hasFinal(final)) return nullptr;
    return finalReading(final, result.target);
}

json temperature(const TemperatureResult& result) {
    json path = json::array();
    // The readings keep the order they have in the result, so the path can be followed step by
    // step.
    for (const auto& reading : result.path) path.push_back(CalibrationReport::reading(reading));
    json entry = {
        {"choice", result.choice},
        {"target", {{"text", result.targetText}, {"x", result.target.x}, {"y", result.target.y}}},
        {"tolerance_duv", {{"gain", result.gainTolerance}, {"offset", result.offsetTolerance}}},
        {"verdict", verdictOf(result)},
        {"reads", result.reads},
        {"copy_checks", result.copyChecks},
        {"repeatability_reads", result.repeatabilityReads},
        {"repetitions", result.repetitions},
        {"words", result.words},
        {"words_in_set", result.wordsInSet},
        {"final", finalReading(result, CalibrationReading::Level::Gain)},
        {"final_offset", finalReading(result, CalibrationReading::Level::Offset)},
        {"path", path},
    };
    // A reason is present exactly when the temperature did not pass.
    if (!result.passed) entry["reason"] = result.reason;
    return entry;
}

json copy(const SourceCheck& check) {
    json entry = {{"source", check.source}, {"choice", check.choice}, {"verdict", verdictOf(check)}};
    // An incomplete check has no reading to show, so the key is left out rather than filled with
    // default figures.
    if (!check.incomplete) entry["reading"] = CalibrationReport::reading(check.reading);
    if (!check.passed) entry["reason"] = check.reason;
    return entry;
}

// The figures common to every source come first; the keys after the early return describe a
// measurement and would mean nothing for a figure that was merely stated.
json meterNoise(const StatedRepeatability& stated) {
    const MeterRepeatability& figures = stated.figures;
    json entry = {{"class", figures.name},
                  {"shape", figures.shape == MeterRepeatability::Shape::Bands ? "bands" : "root"},
                  {"sigma_xy_100", figures.xy100},
                  {"sigma_xy_below_100", figures.xyBelow},
                  {"sigma_y_100", figures.y100},
                  {"sigma_y_below_100", figures.yBelow},
                  {"source", stated.source}};
    // What the meter's matrix may leave, counted beside the scatter.
    if (stated.systematicXy > 0) entry["systematic_xy"] = stated.systematicXy;
    if (stated.source != StatedRepeatability::measuredSource) return entry;
    // The white's band and the grey's start at these luminances, not at 100 and 0.2.
    entry["upper_band_from"] = figures.upperFrom;
    entry["lower_band_from"] = figures.lowerFrom;
    entry["readings"] = stated.readings;
    entry["confidence"] = RepeatabilityPool::confidence;
    // An empty floor is written as null, so a measured entry has the key either way.
    entry["floor"] = stated.floor.empty() ? json(nullptr) : json(stated.floor);
    return entry;
}

}  // namespace

json CalibrationReport::reading(const CalibrationReading& reading) {
    // The type is spelled in full because inside the class's member functions the plain name json
    // finds the member function json(), not the alias above.
    nlohmann::json entry = {{"choice", reading.choice},
                            {"level", reading.level == CalibrationReading::Level::Gain ? "gain" : "offset"},
                            {"level_percent", reading.levelPercent},
                            {"words", reading.words},
                            {"X", reading.light.X},
                            {"Y", reading.light.Y},
                            {"Z", reading.light.Z},
                            {"x", reading.xy.x},
                            {"y", reading.xy.y},
                            {"duv", reading.duv},
                            {"copy_check", reading.copyCheck}};
    if (!reading.placementFault.empty()) entry["placement_fault"] = reading.placementFault;
    return entry;
}

// The return type can still use the alias, as it stands before the class name and is looked up
// outside the class. The arrays are filled first and then placed in the report; an empty one stays
// an empty array, so these keys are there even for a run that stopped early.
json CalibrationReport::json() const {
    nlohmann::json temperatures = nlohmann::json::array();
    for (const auto& result : result_.temperatures) temperatures.push_back(temperature(result));
    nlohmann::json copies = nlohmann::json::array();
    for (const auto& check : result_.copies) copies.push_back(copy(check));
    nlohmann::json reconnections = nlohmann::json::array();
    for (const auto& back : result_.reconnections)
        reconnections.push_back({{"at", back.at}, {"how", back.how}, {"waited_s", back.waitedSeconds}});
    nlohmann::json report = {{"mode", modeName(result_.mode)},
                             {"verdict", verdictOf(result_)},
                             {"meter_noise", meterNoise(result_.meterNoise)},
                             {"colour_temperatures", temperatures},
                             {"copies", copies},
                             {"repetitions", result_.repetitions},
                             {"reconnections", reconnections}};
    // From here on each key is added only when it has something to say, so its mere presence tells
    // a reader that there was a failure, a meter correction or a problem in writing.
    if (!result_.failure.empty()) report["failure"] = result_.failure;
    if (!result_.meterCorrection.is_null()) report["meter_correction"] = result_.meterCorrection;
    if (const std::string_view kind = failureKindOf(result_); !kind.empty()) report["failure_kind"] = kind;
    if (!problems_.empty()) report["problems"] = problems_;
    return report;
}

void CalibrationReport::write(const std::string& path) const {
    // json() here is the member function, which builds the document anew at each call. Two blanks
    // of indent and a final newline make the file readable as plain text.
    WholeFile::write(path, json().dump(2) + "\n");
}

// The name of the level is padded to six characters, the length of "offset", and each word to four
// digits, so that the lines of successive readings stand in columns. snprintf bounds the text to
// the buffer.
std::string describeReading(const CalibrationReading& reading) {
    const bool gain = reading.level == CalibrationReading::Level::Gain;
    const auto& w = reading.words;
    char line[200];
    std::snprintf(line, sizeof line,
                  "colour-temp %u  %-6s %3.0f %%  words %4u %4u %4u %4u %4u %4u  x %.4f y %.4f  Δu′v′ %.4f%s",
                  reading.choice, gain ? "gain" : "offset", reading.levelPercent, w[0], w[1], w[2], w[3],
                  w[4], w[5], reading.xy.x, reading.xy.y, reading.duv,
                  reading.copyCheck ? "  copy check" : "");
    return line;
}
