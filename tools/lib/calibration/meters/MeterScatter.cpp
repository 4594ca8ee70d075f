/*
 * Turns a meter's σ in x and y into u′v′ terms, both as covariances and as the largest difference
 * the scatter explains between two readings of one light.
 */
#include "MeterScatter.h"

#include <cmath>

namespace {

// σ in x and y through the derivatives of u′, v′ by x, y.
Covariance inUv(const whitebalance::Chromaticity& xy, double sigma) {
    // With this d, u′ = 4x/d and v′ = 9y/d; x and y are taken as independent with equal σ.
    const double d = -2 * xy.x + 12 * xy.y + 3;
    const double ux = (4 * d + 8 * xy.x) / (d * d);
    const double uy = -48 * xy.x / (d * d);
    const double vx = 18 * xy.y / (d * d);
    const double vy = (9 * d - 108 * xy.y) / (d * d);
    const double s2 = sigma * sigma;
    return {s2 * (ux * ux + uy * uy), s2 * (ux * vx + uy * vy), s2 * (vx * vx + vy * vy)};
}

}  // namespace

Covariance MeterScatter::ofReading(const whitebalance::Chromaticity& xy, double luminance) const {
    return inUv(xy, sigmaAt(luminance));
}

Covariance MeterScatter::withSystematic(const Covariance& estimate,
                                        const whitebalance::Chromaticity& xy) const {
    const Covariance term = inUv(xy, systematicXy_);
    return {estimate[0] + term[0], estimate[1] + term[1], estimate[2] + term[2]};
}

double MeterScatter::betweenReadings(double luminance) const {
    // For σ = 0.001 this gives 3 × 1.414 × 0.8 × 0.001, about 0.0034.
    return 3 * std::sqrt(2.0) * 0.8 * sigmaAt(luminance);
}
