#pragma once

#include <string>
#include <vector>

#include "WhiteBalanceTypes.h"

// What a calibration run found, reading by reading: the station prints it, writes it
// as a report and draws it.
struct CalibrationReading {
    enum class Level { Gain, Offset };

    unsigned choice = 0;  // colour temperature, as `colour-temp N` takes it
    Level level = Level::Gain;
    double levelPercent = 0;
    whitebalance::Words words{};
    whitebalance::Xyz light;
    whitebalance::Chromaticity xy;
    double duv = 0;  // Δu′v′ from the colour temperature's target
};

struct TemperatureResult {
    unsigned choice = 0;
    std::string targetText;
    whitebalance::Chromaticity target;
    double gainTolerance = 0;
    double offsetTolerance = 0;

    bool passed = false;
    std::string reason;  // why it failed; empty when it passed
    unsigned reads = 0;  // readings spent, both levels together
    whitebalance::Words words{};
    // What confirms each level at the final words: the estimate from the readings taken
    // there (the latest reading when the colour temperature failed).
    CalibrationReading finalGain;
    CalibrationReading finalOffset;
    std::vector<CalibrationReading> path;  // every reading, in order
};

// The reference source's words copied to another source, checked with one reading.
struct SourceCheck {
    unsigned source = 0;  // as `source N` takes it
    unsigned choice = 0;  // colour temperature
    bool passed = false;
    std::string reason;
    CalibrationReading reading;
};

struct CalibrationResult {
    bool passed = false;
    std::string failure;  // a failure of the run as a whole (the set or the meter); empty otherwise
    std::vector<TemperatureResult> temperatures;
    std::vector<SourceCheck> copies;
};
