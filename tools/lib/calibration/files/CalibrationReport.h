#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "CalibrationResult.h"

// A calibration's result as JSON, for the line's controller: --report FILE, one file a
// set in a line run, and the records of --json. Its fields are the manual's: the
// `--report FILE` passage of docs/calibration.md and the `temperature`, `copy` and
// `reading` records of `--json` in docs/station.md.
class CalibrationReport {
public:
    explicit CalibrationReport(const CalibrationResult& result) : result_(result) {}
    // problems: what the run could not write (a plot, a copy of the report), beside the
    // verdict and no part of it.
    CalibrationReport(const CalibrationResult& result, std::vector<std::string> problems)
        : result_(result), problems_(std::move(problems)) {}

    nlohmann::json json() const;
    // Written whole or not at all (WholeFile), so a controller watching the file never
    // reads half of it. Throws std::runtime_error (WholeFileError) naming the file.
    void write(const std::string& path) const;

    static nlohmann::json reading(const CalibrationReading& reading);

private:
    const CalibrationResult& result_;
    std::vector<std::string> problems_;
};

// One line for the person at the station:
// "colour-temp 0  gain   80 %  words 1024 1024 1024 1024 1024 1024  x 0.2832 y 0.2970  Δu′v′ 0.0004"
// and a copy check's ends in "  copy check": it reads another source, not the loop's.
std::string describeReading(const CalibrationReading& reading);
