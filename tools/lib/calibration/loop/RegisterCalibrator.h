#pragma once

#include "Calibrator.h"

// The calibration loop driving the per-register method (RegisterMethod.h) instead of
// the model method: the baseline the benchmarks and the suites compare against.
class RegisterCalibrator : public Calibrator {
public:
    RegisterCalibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                       ReadingCallback onReading = {}, const Options& options = {});
};
