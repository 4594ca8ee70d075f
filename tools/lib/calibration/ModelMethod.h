#pragma once

#include <optional>

#include "CalibrationMethod.h"
#include "LearntResponse.h"
#include "MeterScatter.h"
#include "Recipe.h"

// The model method: the response fitted to the first white and grey readings
// (FittedResponse), corrected as the readings come (LearntResponse), is solved for the
// best words on the direct set's grid (WordGridStep); the words move only when that
// point is expected clearly better than the current one, and a step that the readings
// show made things worse is damped and taken again from the best point. A level passes on the
// learnt response's estimate at the final words. What is learnt of the panel carries
// over to the next colour temperature, whose first step then needs no readings of its
// own at the words it starts from.
class ModelMethod : public CalibrationMethod {
public:
    ModelMethod(const Recipe& recipe, const MeterScatter& scatter) : recipe_(recipe), scatter_(scatter) {}

    void adjust(TemperatureAdjustment& adjustment) override;

private:
    // False when the first readings fit no panel the response knows.
    bool start(TemperatureAdjustment& adjustment);

    const Recipe& recipe_;
    const MeterScatter scatter_;
    std::optional<LearntResponse> learnt_;
};
