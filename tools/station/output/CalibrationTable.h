#pragma once

#include <ostream>

#include "CalibrationResult.h"

// A calibration's outcome for a person: per colour temperature its target, verdict,
// the loop's readings and the copy checks apart, words, final readings at both levels
// (an estimate carried to the final words marked as one) and, when incomplete, the
// words now in the set; per copied source its check; then
// the set's verdict. A verification says "verified" or "not verified" where a
// calibration says "pass" or "fail".
class CalibrationTable {
public:
    static void print(const CalibrationResult& result, std::ostream& out);
};
