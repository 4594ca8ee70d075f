/*
 * Converts measured light and colour temperatures to xy chromaticity, and tells how far apart two
 * chromaticities are, as a distance in u'v' or as CIEDE2000. Luminance drops out on the way to xy,
 * so both differences compare colour alone.
 */
#include "Colour.h"

#include <lcms2.h>

#include <cmath>

namespace colour {

std::optional<Chromaticity> daylightWhite(double kelvin) {
    cmsCIExyY white;
    if (!cmsWhitePointFromTemp(&white, kelvin)) return std::nullopt;
    return Chromaticity{white.x, white.y};
}

Chromaticity chromaticity(const Xyz& light) {
    if (light.X + light.Y + light.Z <= 0) return {};
    const cmsCIEXYZ xyz{light.X, light.Y, light.Z};
    cmsCIExyY xyY;
    cmsXYZ2xyY(&xyY, &xyz);
    return {xyY.x, xyY.y};
}

Uv uvPrime(const Chromaticity& xy) {
    const double denominator = -2 * xy.x + 12 * xy.y + 3;
    return {4 * xy.x / denominator, 9 * xy.y / denominator};
}

double deltaUv(const Chromaticity& a, const Chromaticity& b) {
    const Uv p = uvPrime(a);
    const Uv q = uvPrime(b);
    return std::hypot(p.u - q.u, p.v - q.v);
}

double deltaE2000(const Chromaticity& measured, const Chromaticity& target) {
    // Both colours get Y = 1 and the target doubles as the Lab white, so the target lands on L
    // 100, a 0, b 0 and lightness adds nothing to the result.
    const cmsCIExyY targetxyY{target.x, target.y, 1};
    const cmsCIExyY measuredxyY{measured.x, measured.y, 1};
    cmsCIEXYZ white;
    cmsCIEXYZ light;
    cmsxyY2XYZ(&white, &targetxyY);
    cmsxyY2XYZ(&light, &measuredxyY);
    cmsCIELab targetLab;
    cmsCIELab measuredLab;
    cmsXYZ2Lab(&white, &targetLab, &white);
    cmsXYZ2Lab(&white, &measuredLab, &light);
    return cmsCIE2000DeltaE(&measuredLab, &targetLab, 1, 1, 1);
}

}  // namespace colour
