/*
 * Corrects the fitted panel model with what the readings show it to miss. Each observation stores
 * its residual against the fit and adjusts a slope, the change of that residual per word. A
 * prediction takes the fit at the wanted words, adds the residual averaged at an anchor, and
 * follows the slope from there. Residuals and slopes hold only for the fit they were taken
 * against, so a new fit replays all the observations.
 */
#include "LearntResponse.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Colour.h"

LearntResponse::LearntResponse(const FittedResponse& fitted, MeterScatter scatter)
    : fitted_(fitted), scatter_(std::move(scatter)) {}

unsigned LearntResponse::rowOf(CalibrationReading::Level level) {
    return level == CalibrationReading::Level::Gain ? 0 : 2;
}

void LearntResponse::observe(const CalibrationReading& reading) {
    const unsigned row = rowOf(reading.level);
    Observation observation{valuesOf(reading.words),
                            row,
                            {},
                            fitted_.response(valuesOf(reading.words)),
                            scatter_.ofReading(reading.xy, reading.light.Y),
                            reading.light.Y,
                            temperature_};
    const colour::Uv measured = colour::uvPrimeOfLight(reading.light);
    observation.residual[0] = measured.u - observation.fitted[row];
    observation.residual[1] = measured.v - observation.fitted[row + 1];
    learnSlope(observation);
    observations_.push_back(observation);
}

void LearntResponse::refit(const FittedResponse& fitted) {
    fitted_ = fitted;
    std::vector<Observation> seen = std::move(observations_);
    // The list is refilled one by one, so each observation learns its slope against those before
    // it, in the order they were first seen.
    observations_.clear();
    slope_ = {};
    for (Observation& o : seen) {
        const Response now = fitted_.response(o.words);
        // Rebases the residual without the measurement itself: a fit of 0.2000 with residual
        // 0.0010 becomes, under a new fit of 0.2004, a residual of 0.0006.
        for (unsigned i = 0; i < 2; ++i) o.residual[i] += o.fitted[o.row + i] - now[o.row + i];
        o.fitted = now;
        learnSlope(o);
        observations_.push_back(o);
    }
}

Response LearntResponse::predict(const WordValues& words, const WordValues& anchor) const {
    return predictWith(words, anchor, residualAt(anchor));
}

std::function<Response(const WordValues&)> LearntResponse::predictorFrom(const WordValues& anchor) const {
    // The averaging over the readings is done once, for callers that try many words from one
    // anchor. The function keeps a pointer to this object, which must outlive it, and reads the
    // fit and slope at each call while the residual stays frozen; ask for a new one after observe
    // or refit.
    return [this, anchor, residual = residualAt(anchor)](const WordValues& words) {
        return predictWith(words, anchor, residual);
    };
}

Response LearntResponse::predictWith(const WordValues& words, const WordValues& anchor,
                                     const Carried& carried) const {
    Response result = fitted_.response(words);
    for (unsigned row = 0; row < 4; ++row) {
        result[row] += carried.residual[row];
        if (!carried.sloped[row]) continue;
        for (unsigned w = 0; w < 6; ++w) result[row] += slope_[row][w] * (words[w] - anchor[w]);
    }
    return result;
}

LearntResponse::Carried LearntResponse::residualAt(const WordValues& anchor) const {
    const Response fitted = fitted_.response(anchor);
    Response sum{};
    std::array<double, 4> weights{};
    // Another colour temperature's readings guide only the first step of this one, and
    // not even that where the miss there is expected.
    std::array<bool, 4> seen{};
    for (const Observation& o : observations_) seen[o.row] = seen[o.row] || o.temperature == temperature_;
    Carried carried;
    // A level read at the current temperature uses those readings alone. An unread one borrows
    // other temperatures' readings, unless an expected miss is set, which then replaces both
    // residual and slope. Clearing the low bit sends a v′ row to its u′ row, where seen is kept.
    for (unsigned row = 0; row < 4; ++row) carried.sloped[row] = seen[row & ~1u] || !expectedMiss_;
    for (const Observation& o : observations_) {
        if (seen[o.row] && o.temperature != temperature_) continue;
        if (!carried.sloped[o.row]) continue;
        const double change =
            std::hypot(fitted[o.row] - o.fitted[o.row], fitted[o.row + 1] - o.fitted[o.row + 1]);
        // A reading counts by the inverse of its variance plus the error of carrying it, which
        // grows with the change the fit predicts between its words and the anchor. The floor keeps
        // the divisor above zero.
        const double weight =
            1 / std::max(o.covariance[0] + o.covariance[2] + std::pow(carryError * change, 2), resolution);
        for (unsigned i = 0; i < 2; ++i) {
            double carried = o.residual[i];
            for (unsigned w = 0; w < 6; ++w) carried += slope_[o.row + i][w] * (anchor[w] - o.words[w]);
            sum[o.row + i] += weight * carried;
            weights[o.row + i] += weight;
        }
    }
    for (unsigned row = 0; row < 4; ++row) {
        if (!carried.sloped[row])
            carried.residual[row] = (*expectedMiss_)[row];
        else if (weights[row] > 0)
            carried.residual[row] = sum[row] / weights[row];
    }
    return carried;
}

void LearntResponse::learnSlope(const Observation& latest) {
    // The newest reading of the same level at other words, whatever its temperature. Equal words
    // would make the step and its norm zero, and the update divides by that norm.
    const auto earlier =
        std::find_if(observations_.rbegin(), observations_.rend(),
                     [&](const Observation& o) { return o.row == latest.row && o.words != latest.words; });
    if (earlier == observations_.rend()) return;
    WordValues step{};
    double norm = 0;
    for (unsigned w = 0; w < 6; ++w) {
        step[w] = latest.words[w] - earlier->words[w];
        norm += std::pow(fitted_.driveScale(latest.row, w) * step[w], 2);
    }
    const double signal = std::hypot(latest.fitted[latest.row] - earlier->fitted[latest.row],
                                     latest.fitted[latest.row + 1] - earlier->fitted[latest.row + 1]);
    // Half the four variances added up is the variance of the difference along one axis.
    const double noise =
        (latest.covariance[0] + latest.covariance[2] + earlier->covariance[0] + earlier->covariance[2]) / 2;
    // Trust in the step: a move well above the noise is learnt almost whole, while a signal of
    // 0.002 against a noise of 1e-6 gives 4e-6 / 8e-6, one half, if that sum exceeds the floor.
    const double damping = signal * signal / std::max(signal * signal + 4 * noise, resolution);
    for (unsigned i = 0; i < 2; ++i) {
        auto& row = slope_[latest.row + i];
        double miss = latest.residual[i] - earlier->residual[i];
        // What remains is the part of the residual's change that the present slope does not yet
        // explain.
        for (unsigned w = 0; w < 6; ++w) miss -= row[w] * step[w];
        for (unsigned w = 0; w < 6; ++w) {
            // The smallest correction, measured in drive rather than in word units, that explains
            // the miss. Summed over the step the scale terms cancel the norm, so the slope's
            // prediction for this step moves by exactly damping times miss, and words that did not
            // move keep their slope.
            row[w] += damping * miss * std::pow(fitted_.driveScale(latest.row, w), 2) * step[w] / norm;
        }
    }
}
