/*
 * Condenses repeated readings of one level at the same words into a mean with its uncertainty, and
 * turns such an estimate back into a reading. The averaging is done in u′v′, where the covariance
 * is also kept, so the way back has to rebuild xy and XYZ.
 */
#include "Estimate.h"

#include <cmath>

std::optional<Estimate> estimateAt(const std::vector<CalibrationReading>& path,
                                   const whitebalance::Words& words, CalibrationReading::Level level,
                                   const MeterScatter& scatter) {
    Estimate estimate;
    double n = 0;
    for (const CalibrationReading& reading : path) {
        if (reading.level != level || reading.words != words) continue;
        const colour::Uv uv = colour::uvPrime(reading.xy);
        estimate.uv.u += uv.u;
        estimate.uv.v += uv.v;
        estimate.luminance += reading.light.Y;
        const Covariance one = scatter.ofReading(reading.xy, reading.light.Y);
        for (unsigned k = 0; k < 3; ++k) estimate.covariance[k] += one[k];
        ++n;
    }
    if (n == 0) return std::nullopt;
    estimate.uv = {estimate.uv.u / n, estimate.uv.v / n};
    estimate.luminance /= n;
    // The variance of a mean is the summed variances over n²: four readings of 4e-8 each give
    // 16e-8 / 16 = 1e-8, half the σ of one.
    for (double& c : estimate.covariance) c /= n * n;
    // Applied after the division, so that repeating a reading does not shrink the systematic part.
    estimate.covariance = scatter.withSystematic(estimate.covariance, colour::chromaticityOfUv(estimate.uv));
    return estimate;
}

double sigmaOf(const Estimate& estimate) {
    const auto [a, b, c] = estimate.covariance;
    // The root of the larger eigenvalue of the matrix (a b; b c).
    return std::sqrt((a + c) / 2 + std::hypot((a - c) / 2, b));
}

CalibrationReading readingFrom(const CalibrationReading& like, const Estimate& estimate,
                               const colour::Uv& target) {
    CalibrationReading reading = like;
    reading.xy = colour::chromaticityOfUv(estimate.uv);
    reading.light = {reading.xy.x / reading.xy.y * estimate.luminance, estimate.luminance,
                     (1 - reading.xy.x - reading.xy.y) / reading.xy.y * estimate.luminance};
    reading.duv = std::hypot(estimate.uv.u - target.u, estimate.uv.v - target.v);
    return reading;
}
