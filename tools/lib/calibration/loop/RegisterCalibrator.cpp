/*
 * Builds a Calibrator whose factory makes a fresh RegisterMethod at each call; the factory ignores
 * the meter scatter it is handed, since RegisterMethod takes none.
 */
#include "RegisterCalibrator.h"

#include <memory>
#include <utility>

#include "RegisterMethod.h"

RegisterCalibrator::RegisterCalibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter,
                                       PatternGenerator& patterns, ReadingCallback onReading,
                                       const Options& options)
    : Calibrator(recipe, link, meter, patterns, std::move(onReading), options,
                 [](const MeterScatter&) { return std::make_unique<RegisterMethod>(); }) {}
