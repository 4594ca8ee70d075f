/*
 * Simulates meter readings of fixed words until the verdict passes the gain and the offset level
 * or the readings run out. Each turn picks the less sure level, reads it, and renews that level's
 * estimate and verdict from the path of readings so far.
 */
#include "OracleProof.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "CalibrationResult.h"
#include "Colour.h"
#include "Estimate.h"
#include "MeterScatter.h"
#include "Verdict.h"

namespace {

using Level = CalibrationReading::Level;

struct Proving {
    Level level;
    double percent;
    double tolerance;
    std::optional<Estimate> estimate;
    bool passed = false;
};

// How sure the verdict is of a level: the σ of its estimate between it and the edge of
// the tolerance. A level not read yet is the least sure of all.
double sureness(const Proving& proving, const colour::Uv& target) {
    // Minus infinity sorts below any finite sureness, so an unread level goes before one already
    // read.
    if (!proving.estimate) return -std::numeric_limits<double>::infinity();
    const double distance = std::hypot(proving.estimate->uv.u - target.u, proving.estimate->uv.v - target.v);
    // With a tolerance of 0.004, a distance of 0.001 and a σ of 0.001 this gives 3; an estimate
    // outside the tolerance gives a negative number.
    return (proving.tolerance - distance) / sigmaOf(*proving.estimate);
}

}  // namespace

OracleProof::Outcome OracleProof::prove(const whitebalance::Words& words) const {
    const TrueMiss::Aim& aim = truth_.aim();
    const colour::Uv target = colour::uvPrime(aim.target);
    const MeterScatter scatter(recipe_.meterNoise);
    const Verdict verdict(recipe_.falsePassChance, scatter);
    std::array<Proving, 2> levels = {{{Level::Gain, aim.gainLevel, aim.gainTolerance, std::nullopt},
                                      {Level::Offset, aim.offsetLevel, aim.offsetTolerance, std::nullopt}}};
    std::vector<CalibrationReading> path;
    Outcome outcome;
    while (outcome.reads < recipe_.maxReads && !(levels[0].passed && levels[1].passed)) {
        Proving* next = nullptr;
        for (Proving& level : levels) {
            // A passed level is not read again and keeps its verdict. The loop condition leaves at
            // least one level open, so next is set after this search.
            if (level.passed) continue;
            // The strict comparison leaves ties with the gain level, which is therefore read
            // first.
            if (next == nullptr || sureness(level, target) < sureness(*next, target)) next = &level;
        }
        CalibrationReading reading;
        reading.level = next->level;
        reading.levelPercent = next->percent;
        reading.words = words;
        reading.light = meter_.read(truth_.light(next->percent, words));
        reading.xy = colour::chromaticity(reading.light);
        path.push_back(reading);
        ++outcome.reads;
        next->estimate = estimateAt(path, words, next->level, scatter);
        next->passed = verdict.passes(next->estimate, target, next->tolerance);
    }
    outcome.passed = levels[0].passed && levels[1].passed;
    return outcome;
}
