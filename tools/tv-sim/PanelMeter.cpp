/*
 * Turns one request line into one answer line for the simulated generator and meter. A pattern
 * request sets level_, the only thing requests change here directly, and later readings, truths
 * and read times all work from the light at that level. A reading passes that light through the
 * noise, while readTime uses the light without it. The caller does the waiting: answer itself
 * returns a reading at once.
 */
#include "PanelMeter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr std::string_view patternRequest = "pattern";

// Nine significant digits: far below the meter's scatter, so a calibration sees every
// change a word makes.
std::string xyzText(const whitebalance::Xyz& light) {
    char text[96];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g", light.X, light.Y, light.Z);
    return text;
}

std::optional<double> levelFrom(std::string_view text) {
    double level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    // The whole text must be a number, so "50%" and " 50" are refused. The range test is written
    // as a negation so that NaN fails it too.
    if (error != std::errc() || end != text.data() + text.size() || !(level >= 0 && level <= 100))
        return std::nullopt;
    return level;
}

}  // namespace

PanelMeter::PanelMeter(std::optional<std::uint64_t> panelSeed, MeterRepeatability repeatability,
                       std::optional<std::uint64_t> meterSeed,
                       std::optional<std::chrono::milliseconds> latency)
    : light_(panelSeed), noise_(std::move(repeatability), meterSeed), latency_(latency) {}

bool PanelMeter::isReading(std::string_view request) { return request == "read"; }

std::string PanelMeter::answer(std::string_view request) {
    if (isReading(request)) return xyzText(noise_.read(light_.at(level_)));
    if (request == "truth") return xyzText(light_.at(level_));
    if (request == "repeatability") return noise_.repeatability().text();
    // The next character must be a space, so "patterns" is an unknown request. A bare "pattern"
    // passes with an empty level and gets the level error; the min keeps substr's start within the
    // string.
    if (request.starts_with(patternRequest) &&
        (request.size() == patternRequest.size() || request[patternRequest.size()] == ' '))
        return showPattern(request.substr(std::min(request.size(), patternRequest.size() + 1)));
    if (request.empty()) return "error an empty request";
    return "error unknown request '" + std::string(request) + "' (pattern P, read, truth or repeatability)";
}

std::chrono::milliseconds PanelMeter::readTime() const {
    if (latency_) return *latency_;
    // The floor keeps the logarithm finite for a black screen, which then takes the full 3 s. At
    // 10 cd/m² the sum is 0.5 + 1.25 * 1 = 1.75 s, so 1750 ms.
    const double luminance = std::max(light_.at(level_).Y, 1e-6);
    const double seconds = std::clamp(0.5 + 1.25 * std::log10(100 / luminance), 0.5, 3.0);
    return std::chrono::milliseconds(std::lround(seconds * 1000));
}

std::string PanelMeter::showPattern(std::string_view level) {
    const auto shown = levelFrom(level);
    // A refused level leaves the field shown before in place.
    if (!shown) return "error pattern wants a level 0..100, not '" + std::string(level) + "'";
    level_ = *shown;
    return "ok";
}
