#pragma once

#include <optional>
#include <vector>

#include "CalibrationResult.h"
#include "Estimate.h"
#include "FittedResponse.h"
#include "MeterScatter.h"

// The light of a level at some words from every reading of it in one colour
// temperature: each reading's difference from the fit, carried there by the fit alone,
// and the readings combined by least squares on their whole covariance. A reading's
// carry errs by carryScatter times the change, however long: a reading far from the
// words counts for little, not for nothing; two readings carried along the same change
// of the channels' drives err alike, along opposite changes oppositely, so the estimate
// counts the fit's error once for all of them instead of once for each, and readings at
// the words themselves carry none. The meter's scatter of each reading is its own.
std::optional<Estimate> carriedEstimate(const FittedResponse& fitted, const MeterScatter& scatter,
                                        const std::vector<CalibrationReading>& readings,
                                        const whitebalance::Words& words, CalibrationReading::Level level);
