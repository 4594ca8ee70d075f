#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "CalibrationResult.h"

// A calibration's result as JSON, for the line's controller: --report FILE, one file a
// set in a line run, and the records of --json. Its fields:
//   verdict "pass" | "fail"; failure (only when the run ended early);
//   colour_temperatures[] (those started, in order): choice, target {text, x, y},
//     tolerance_duv {gain, offset}, verdict "pass" | "fail" | "incomplete", reason (only
//     when not passed), reads (the loop's), copy_checks, words [6] (the last the loop
//     set), words_in_set [6], final {x, y, duv} (gain level), final_offset {x, y, duv},
//     path [reading...];
//   copies[]: source, choice, verdict, reason (only when not passed), reading (not when
//     incomplete);
//   a reading: choice, level "gain" | "offset", level_percent, words [6], X, Y, Z, x, y,
//     duv, copy_check.
class CalibrationReport {
public:
    explicit CalibrationReport(const CalibrationResult& result) : result_(result) {}

    nlohmann::json json() const;
    // Written whole or not at all, so a controller watching the file never reads half of it.
    // Throws std::runtime_error naming the file.
    void write(const std::string& path) const;

    static nlohmann::json reading(const CalibrationReading& reading);

private:
    const CalibrationResult& result_;
};

// One line for the person at the station:
// "colour-temp 0  gain   80 %  words 1024 1024 1024 1024 1024 1024  x 0.2832 y 0.2970  Δu′v′ 0.0004"
std::string describeReading(const CalibrationReading& reading);

// Writes a temporary file beside path, then renames it over path.
// Throws std::runtime_error naming the file.
void writeFileAtomically(const std::string& path, const std::string& content);
