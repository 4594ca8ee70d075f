#pragma once

#include "Calibrator.h"

// The calibration loop judging the words the set holds instead of setting them
// (VerifyMethod.h): for each colour temperature of the recipe the same verdict on the
// reference source, then each copy source read as the copy check reads it, with
// nothing written. `calibrate --verify` runs it.
class VerifyCalibrator : public Calibrator {
public:
    VerifyCalibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                     ReadingCallback onReading = {}, const Options& options = {});
};
