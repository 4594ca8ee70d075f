#pragma once

#include <optional>
#include <vector>

#include "CalibrationResult.h"
#include "Colour.h"
#include "MeterScatter.h"

// What some readings say of one level's light at some words: where it is, how sure
// that is, and how bright.
struct Estimate {
    colour::Uv uv;
    Covariance covariance{};
    double luminance = 0;
};

// The readings of a level at exactly these words, averaged: the meter's scatter
// shrinks by their number. None when the level was not read there.
std::optional<Estimate> estimateAt(const std::vector<CalibrationReading>& path,
                                   const whitebalance::Words& words, CalibrationReading::Level level,
                                   const MeterScatter& scatter);

// The estimate's uncertainty as one figure: σ along the covariance's major axis.
double sigmaOf(const Estimate& estimate);

// An estimate of a level's light as a reading like one taken at its words.
CalibrationReading readingFrom(const CalibrationReading& like, const Estimate& estimate,
                               const colour::Uv& target);
