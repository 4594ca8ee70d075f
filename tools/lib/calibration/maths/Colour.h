#pragma once

#include <optional>

#include "WhiteBalanceTypes.h"

// The colour maths of the calibration. The daylight locus, xyY and CIEDE2000 come from
// Little CMS; u′v′ and Δu′v′ are computed by their CIE 1976 definitions.
namespace colour {

using whitebalance::Chromaticity;
using whitebalance::Xyz;

// CIE 1976 u′, v′.
struct Uv {
    double u = 0;
    double v = 0;
};

// The daylight white point of a correlated colour temperature; empty outside the
// 4000..25000 K that the daylight locus covers.
std::optional<Chromaticity> daylightWhite(double kelvin);

// x, y of a light; (0, 0) for no light at all.
Chromaticity chromaticity(const Xyz& light);

Uv uvPrime(const Chromaticity& xy);
// u′, v′ of a light straight from X, Y, Z; (0, 0) for no light at all.
Uv uvPrimeOfLight(const Xyz& light);
// x, y of a u′v′ point.
Chromaticity chromaticityOfUv(const Uv& uv);

// Whether a chromaticity lies inside the horseshoe of the CIE 1931 2° observer: the
// spectrum locus from 380 to 700 nm closed by the purple line. No light lies outside.
bool insideSpectrumLocus(const Chromaticity& xy);

// The distance of two chromaticities in the u′v′ plane.
double deltaUv(const Chromaticity& a, const Chromaticity& b);

// CIEDE2000 of a white against its target white: both at the same luminance, the
// target taken as the reference white. It depends on the two chromaticities alone.
double deltaE2000(const Chromaticity& measured, const Chromaticity& target);

}  // namespace colour
