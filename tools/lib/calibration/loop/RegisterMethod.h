#pragma once

#include "CalibrationMethod.h"

// The per-register method of simple calibrators, as a baseline for the model method:
// one word at a time (red gain for x and blue gain for y at the gain level, red and
// blue offset for x and y at the offset level), it learns how far that coordinate
// moves per unit of the word from one trial change (two direct-set steps of a gain,
// eight of an offset: enough to show above the meter's scatter on the dim grey), then
// moves the word by the error divided by that rate, and goes on to the next word, round
// and round, until both levels pass by their own readings at the final words, judged
// by the same verdict as the model method's, or the readings are spent.
class RegisterMethod : public CalibrationMethod {
public:
    void adjust(TemperatureAdjustment& adjustment) override;
};
