#pragma once

#include <array>

#include "WhiteBalanceTypes.h"

// The covariance of u′ and v′: uu, uv, vv.
using Covariance = std::array<double, 3>;

// The meter's repeatability as the calibration counts it: σ of x and y at 100 cd/m² and
// above, growing as 1/√Y below. It weighs the readings against each other and sets how
// sure a verdict is.
class MeterScatter {
public:
    explicit MeterScatter(double meterNoise) : meterNoise_(meterNoise) {}

    double meterNoise() const { return meterNoise_; }

    // The scatter of one reading in u′v′: σ at its luminance through the derivatives of
    // u′, v′ by x, y.
    Covariance ofReading(const whitebalance::Chromaticity& xy, double luminance) const;

    // The largest Δu′v′ between two readings of the same light at this luminance that
    // the scatter explains: three σ of their difference (√2 σ, each of about 0.8 σ in
    // u′v′ for σ in x and y).
    double betweenReadings(double luminance) const;

private:
    // How much σ grows below 100 cd/m².
    static double dimming(double luminance);

    double meterNoise_;
};
