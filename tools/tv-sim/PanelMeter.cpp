/*
 * Turns one request line into one answer line. A pattern request replaces field_, and read, truth
 * and readTime take the light of that field at the moment they are called. A reading goes through
 * response, drift and noise in that order, while truth skips all three. A refused pattern leaves
 * the field as it was.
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
    // Room enough: a %.9g number takes at most 16 characters (-1.23456789e+308), so three with two
    // spaces and the terminator need 51.
    char text[96];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g", light.X, light.Y, light.Z);
    return text;
}

std::optional<PanelField> fieldFrom(std::string_view text) {
    if (const auto primary = PanelField::primaryNamed(text)) return PanelField::full(*primary);
    double level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    // The whole text must be the number, so "50%" is refused because parsing stops at the percent
    // sign. The negated range test also refuses nan.
    if (error != std::errc() || end != text.data() + text.size() || !(level >= 0 && level <= 100))
        return std::nullopt;
    return PanelField::grey(level);
}

}  // namespace

PanelMeter::PanelMeter(Setup setup)
    : light_(setup.panelSeed),
      noise_(std::move(setup.repeatability), setup.scatterSeed),
      latency_(setup.latency),
      classReadTime_(setup.classReadTime),
      drift_(setup.drift),
      serial_(std::move(setup.serial)) {
    if (setup.response) response_ = setup.response->on(light_.panel().primaries());
}

bool PanelMeter::isReading(std::string_view request) { return request == "read"; }

std::string PanelMeter::answer(std::string_view request) {
    if (isReading(request)) return xyzText(reading());
    if (request == "truth") return xyzText(light_.at(field_));
    if (request == "repeatability") return noise_.repeatability().text();
    if (request == "serial") return serial_;
    // "patterns" falls through to the unknown request. For a bare "pattern" the min gives 7
    // instead of 8, so substr yields an empty field and does not throw.
    if (request.starts_with(patternRequest) &&
        (request.size() == patternRequest.size() || request[patternRequest.size()] == ' '))
        return showPattern(request.substr(std::min(request.size(), patternRequest.size() + 1)));
    if (request.empty()) return "error an empty request";
    return "error unknown request '" + std::string(request) +
           "' (pattern P, read, truth, repeatability or serial)";
}

whitebalance::Xyz PanelMeter::reading() {
    // Counted before the drift is applied, so the first reading is number 1; truth does not count.
    ++readings_;
    whitebalance::Xyz light = light_.at(field_);
    if (response_) light = *response_ * light;
    if (drift_) light = drift_->apply(light, readings_);
    return noise_.read(light);
}

std::chrono::milliseconds PanelMeter::readTime() const {
    if (latency_) return *latency_;
    return classReadTime_.at(light_.at(field_).Y);
}

std::string PanelMeter::showPattern(std::string_view field) {
    const auto shown = fieldFrom(field);
    if (!shown)
        return "error pattern wants a level 0..100 or red, green or blue, not '" + std::string(field) + "'";
    field_ = *shown;
    return "ok";
}
