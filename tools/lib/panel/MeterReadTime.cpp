/*
 * Turns a meter class name and a field's luminance into the duration of one reading. The name is
 * resolved once into a kind, and the lookup by luminance then picks a band, a point on a
 * logarithmic line or a constant.
 */
#include "MeterReadTime.h"

#include <algorithm>
#include <cmath>

namespace {

using std::chrono::milliseconds;

// The bounds are strict, so a field of exactly 2 cd/m² takes 200 ms and one of exactly 0.15 takes
// 1000 ms.
milliseconds analyserTime(double luminance) {
    if (luminance > 2) return milliseconds(50);
    if (luminance > 0.15) return milliseconds(200);
    return milliseconds(1000);
}

// The two published points, 0.1 s at 100 cd/m² and 6 s at 0.1 cd/m², joined on a
// logarithmic luminance axis.
milliseconds colorimeterTime(double luminance) {
    constexpr double brightest = 100;
    constexpr double darkest = 0.1;
    constexpr double fastSeconds = 0.1;
    constexpr double slowSeconds = 6;
    // The clamp keeps the logarithm finite at zero luminance. At 10 cd/m² this is 1 of 3 decades:
    // 0.1 + 5.9 / 3 s, or 2067 ms.
    const double decades = std::log10(brightest / std::clamp(luminance, darkest, brightest));
    const double seconds =
        fastSeconds + (slowSeconds - fastSeconds) * decades / std::log10(brightest / darkest);
    return milliseconds(std::lround(seconds * 1000));
}

}  // namespace

std::optional<MeterReadTime> MeterReadTime::ofClass(std::string_view name) {
    if (name == "analyser") return MeterReadTime(Kind::AnalyserBands);
    if (name == "colorimeter") return MeterReadTime(Kind::ColorimeterLog);
    if (name == "reference") return MeterReadTime(Kind::Fixed);
    return std::nullopt;
}

milliseconds MeterReadTime::at(double luminance) const {
    switch (kind_) {
        case Kind::AnalyserBands:
            return analyserTime(luminance);
        case Kind::ColorimeterLog:
            return colorimeterTime(luminance);
        case Kind::Fixed:
            break;
    }
    return milliseconds(1000);
}
