#pragma once

#include <array>
#include <utility>

#include "MeterRepeatability.h"
#include "StatedRepeatability.h"
#include "WhiteBalanceTypes.h"

// The covariance of u′ and v′: uu, uv, vv.
using Covariance = std::array<double, 3>;

// The meter's repeatability as the calibration counts it (MeterRepeatability.h: σ of x
// and y by luminance, in bands or growing as 1/√Y below 100 cd/m²). It weighs the
// readings against each other and sets how sure a verdict is.
class MeterScatter {
public:
    explicit MeterScatter(MeterRepeatability repeatability, double systematicXy = 0)
        : repeatability_(std::move(repeatability)), systematicXy_(systematicXy) {}
    // The stated figures with the meter's systematic term.
    static MeterScatter of(const StatedRepeatability& stated) {
        return MeterScatter(stated.figures, stated.systematicXy);
    }

    const MeterRepeatability& repeatability() const { return repeatability_; }
    // σ of x and y at 100 cd/m².
    double meterNoise() const { return repeatability_.xy100; }
    // σ of x and y at this luminance.
    double sigmaAt(double luminance) const { return repeatability_.xyAt(luminance); }

    // The scatter of one reading in u′v′: σ at its luminance through the derivatives of
    // u′, v′ by x, y.
    Covariance ofReading(const whitebalance::Chromaticity& xy, double luminance) const;
    // An estimate's covariance with the meter's systematic term added once: shared by
    // every reading, it is never averaged away.
    Covariance withSystematic(const Covariance& estimate, const whitebalance::Chromaticity& xy) const;

    // The largest Δu′v′ between two readings of the same light at this luminance that
    // the scatter explains: three σ of their difference (√2 σ, each of about 0.8 σ in
    // u′v′ for σ in x and y).
    double betweenReadings(double luminance) const;

private:
    MeterRepeatability repeatability_;
    double systematicXy_;
};
