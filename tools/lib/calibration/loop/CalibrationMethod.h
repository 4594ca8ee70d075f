#pragma once

#include <optional>

#include "PanelLearning.h"
#include "PanelShape.h"
#include "TemperatureAdjustment.h"

// A way of adjusting the words of one colour temperature, driven by the Calibrator for
// each colour temperature in turn. It takes readings and sets words only through the
// adjustment it is handed, and ends it passed (both levels by the verdict) or failed,
// with why; a failure of the set, the meter or a stop signal throws out of it.
class CalibrationMethod {
public:
    CalibrationMethod() = default;
    virtual ~CalibrationMethod() = default;
    CalibrationMethod(const CalibrationMethod&) = delete;
    CalibrationMethod& operator=(const CalibrationMethod&) = delete;

    virtual void adjust(TemperatureAdjustment& adjustment) = 0;
    // Whether the run sets words: a method that only judges them (VerifyMethod) leaves
    // the other sources' words as they are too, and only checks them.
    virtual bool setsWords() const { return true; }
    // What the run learnt of the panel's shape, for the sets after it; none for a
    // method that learns none.
    virtual std::optional<PanelShape> shape() const { return std::nullopt; }
    // How far the method's fit of the panel missed the readings at a colour
    // temperature's final words (PanelLearning::Temperature::miss); none unless it passed.
    virtual std::optional<PanelLearning::Miss> miss(unsigned /*choice*/) const { return std::nullopt; }
};
