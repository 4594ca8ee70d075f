/*
 * Converts lights and chromaticities between XYZ, xy and u′v′, and measures how far two whites lie
 * apart. Both distances start from xy: one goes through u′v′, the other through XYZ and Lab with
 * the target as white. The functions share no changing state, only the constant outline that the
 * inside test walks, so they can be called in any order.
 */
#include "Colour.h"

#include <lcms2.h>

#include <cmath>
#include <iterator>

namespace colour {

namespace {

// The spectrum locus of the CIE 1931 2° observer, x and y of monochromatic light: every
// 5 nm from 380 to 640 nm, then every 10 nm to 700 nm, where it runs straight along
// x + y = 1. The polygon's last edge, back to 380 nm, is the purple line.
constexpr Chromaticity spectrumLocus[] = {
    {0.17411, 0.00496}, {0.17401, 0.00498}, {0.17380, 0.00492}, {0.17356, 0.00492},  // 380..395
    {0.17334, 0.00480}, {0.17302, 0.00478}, {0.17258, 0.00480}, {0.17209, 0.00483},  // 400..415
    {0.17141, 0.00510}, {0.17030, 0.00579}, {0.16888, 0.00690}, {0.16690, 0.00856},  // 420..435
    {0.16441, 0.01086}, {0.16110, 0.01379}, {0.15664, 0.01770}, {0.15099, 0.02274},  // 440..455
    {0.14396, 0.02970}, {0.13550, 0.03988}, {0.12412, 0.05780}, {0.10959, 0.08684},  // 460..475
    {0.09129, 0.13270}, {0.06871, 0.20072}, {0.04539, 0.29498}, {0.02346, 0.41270},  // 480..495
    {0.00817, 0.53842}, {0.00386, 0.65482}, {0.01387, 0.75019}, {0.03885, 0.81202},  // 500..515
    {0.07430, 0.83380}, {0.11416, 0.82621}, {0.15472, 0.80586}, {0.19288, 0.78163},  // 520..535
    {0.22962, 0.75433}, {0.26578, 0.72432}, {0.30160, 0.69231}, {0.33736, 0.65885},  // 540..555
    {0.37310, 0.62445}, {0.40874, 0.58961}, {0.44406, 0.55471}, {0.47877, 0.52020},  // 560..575
    {0.51249, 0.48659}, {0.54479, 0.45443}, {0.57515, 0.42423}, {0.60293, 0.39650},  // 580..595
    {0.62704, 0.37249}, {0.64823, 0.35139}, {0.66576, 0.33401}, {0.68008, 0.31975},  // 600..615
    {0.69150, 0.30834}, {0.70061, 0.29930}, {0.70792, 0.29203}, {0.71403, 0.28593},  // 620..635
    {0.71903, 0.28093},                                                              // 640
    {0.72599, 0.27401}, {0.72997, 0.27003}, {0.73199, 0.26801}, {0.73342, 0.26658},  // 650..680
    {0.73439, 0.26561}, {0.73469, 0.26531},                                          // 690, 700
};

}  // namespace

std::optional<Chromaticity> daylightWhite(double kelvin) {
    cmsCIExyY white;
    if (!cmsWhitePointFromTemp(&white, kelvin)) return std::nullopt;
    return Chromaticity{white.x, white.y};
}

Chromaticity chromaticity(const Xyz& light) {
    // The sum is the divisor of x and y, so a black reading has to leave before the conversion.
    if (light.X + light.Y + light.Z <= 0) return {};
    const cmsCIEXYZ xyz{light.X, light.Y, light.Z};
    cmsCIExyY xyY;
    cmsXYZ2xyY(&xyY, &xyz);
    return {xyY.x, xyY.y};
}

// For x 0.3127, y 0.3290 the denominator is 6.3226, giving u′ 0.1978 and v′ 0.4683. The (0, 0)
// that stands for no light maps to (0, 0) here too, in agreement with uvPrimeOfLight.
Uv uvPrime(const Chromaticity& xy) {
    const double denominator = -2 * xy.x + 12 * xy.y + 3;
    return {4 * xy.x / denominator, 9 * xy.y / denominator};
}

Uv uvPrimeOfLight(const Xyz& light) {
    const double denominator = light.X + 15 * light.Y + 3 * light.Z;
    if (denominator <= 0) return {0, 0};
    return {4 * light.X / denominator, 9 * light.Y / denominator};
}

// The inverse of uvPrime: u′ 0.19783, v′ 0.46832 give a denominator of 5.6939 and lead back to x
// 0.3127, y 0.3290.
Chromaticity chromaticityOfUv(const Uv& uv) {
    const double denominator = 6 * uv.u - 16 * uv.v + 12;
    return {9 * uv.u / denominator, 4 * uv.v / denominator};
}

bool insideSpectrumLocus(const Chromaticity& xy) {
    // Even-odd rule: a ray from the point towards +x crosses the outline an odd number
    // of times when the point is inside.
    bool inside = false;
    // j trails i by one and starts at the last point, so the first edge tested is the purple line
    // that closes the outline.
    for (std::size_t i = 0, j = std::size(spectrumLocus) - 1; i < std::size(spectrumLocus); j = i++) {
        const Chromaticity& a = spectrumLocus[i];
        const Chromaticity& b = spectrumLocus[j];
        // Comparing y strictly on both ends counts a shared corner once and skips level edges,
        // such as the one from 390 to 395 nm, whose equal y would make the division fail. For
        // (0.3127, 0.3290) the edge near x 0.039 lies to the left and the one near 0.671 to the
        // right: one crossing, so inside.
        if ((a.y > xy.y) != (b.y > xy.y) && xy.x < a.x + (xy.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

double deltaUv(const Chromaticity& a, const Chromaticity& b) {
    const Uv p = uvPrime(a);
    const Uv q = uvPrime(b);
    return std::hypot(p.u - q.u, p.v - q.v);
}

double deltaE2000(const Chromaticity& measured, const Chromaticity& target) {
    // Equal Y gives both colours the same lightness, so only chroma and hue can add to the
    // difference.
    const cmsCIExyY targetxyY{target.x, target.y, 1};
    const cmsCIExyY measuredxyY{measured.x, measured.y, 1};
    cmsCIEXYZ white;
    cmsCIEXYZ light;
    cmsxyY2XYZ(&white, &targetxyY);
    cmsxyY2XYZ(&light, &measuredxyY);
    cmsCIELab targetLab;
    cmsCIELab measuredLab;
    // The target is its own white, which puts it at the neutral point of Lab. Swapping the
    // arguments would change the white and with it the result.
    cmsXYZ2Lab(&white, &targetLab, &white);
    cmsXYZ2Lab(&white, &measuredLab, &light);
    return cmsCIE2000DeltaE(&measuredLab, &targetLab, 1, 1, 1);
}

}  // namespace colour
