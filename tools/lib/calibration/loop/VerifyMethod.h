#pragma once

#include "CalibrationMethod.h"

// The audit of the words a colour temperature holds (an audit of a set, a re-test after
// repair): it reads both levels at those words and never sets one, until the verdict
// proves both within tolerance, proves one outside it beyond doubt, or the readings are
// spent. Each level's estimate is the mean of its readings, as the per-register
// method's, so a level that is not yet sure is read again.
class VerifyMethod : public CalibrationMethod {
public:
    void adjust(TemperatureAdjustment& adjustment) override;
    bool setsWords() const override { return false; }
};
