/*
 * Wraps a meter so that each reading is checked before it is passed on. read() sends the raw
 * reading through light(), which throws a MeterError when whyNotLight() finds a reason; the retry
 * loop thus handles an impossible reading and a failed one alike.
 */
#include "CheckedMeter.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "Colour.h"

namespace {

constexpr double brightestLight = 1e5;  // cd/m²

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

std::optional<std::string> whyNotLight(const whitebalance::Xyz& reading) {
    // Must come first: comparisons with NaN are false, so the range tests below would let it pass.
    if (!std::isfinite(reading.X) || !std::isfinite(reading.Y) || !std::isfinite(reading.Z))
        return "not finite numbers";
    if (reading.Y <= 0) return "no luminance (Y <= 0)";
    if (reading.X < 0 || reading.Z < 0) return "a negative X or Z";
    if (reading.Y > brightestLight)
        return "brighter than any display (Y over " + number(brightestLight) + " cd/m²)";
    // Y is above 0 and X and Z are not negative by now, so the sum that chromaticity divides by is
    // positive.
    const auto xy = colour::chromaticity(reading);
    if (!colour::insideSpectrumLocus(xy))
        return "chromaticity x " + number(xy.x) + ", y " + number(xy.y) + " is outside the spectrum locus";
    return std::nullopt;
}

CheckedMeter::CheckedMeter(std::shared_ptr<Meter> meter, RetryNotice onRetry)
    : meter_(std::move(meter)), onRetry_(std::move(onRetry)) {}

std::string CheckedMeter::name() const { return meter_->name(); }

whitebalance::Xyz CheckedMeter::light(const whitebalance::Xyz& reading) const {
    if (const auto why = whyNotLight(reading))
        throw MeterError(name(), "read " + number(reading.X) + " " + number(reading.Y) + " " +
                                     number(reading.Z) + ", which is not light: " + *why);
    return reading;
}

whitebalance::Xyz CheckedMeter::read() {
    for (int attempt = 1;; ++attempt) {
        try {
            return light(meter_->read());
        } catch (const MeterStopped&) {
            // Caught ahead of MeterError, so a stop does not reach the retry below.
            throw;
        } catch (const MeterLost&) {
            throw;
        } catch (const MeterError& error) {
            // A meter that names itself in its errors gives the cause apart.
            const std::string cause = error.meter().empty() ? error.what() : error.cause();
            if (attempt == attempts)
                throw MeterError(name(), cause + " (" + std::to_string(attempts) + " attempts)");
            // The notice counts the attempt about to start: after the first failure it says 2 of
            // 3.
            if (onRetry_)
                onRetry_(name() + ": retrying (" + std::to_string(attempt + 1) + " of " +
                         std::to_string(attempts) + "): " + cause);
        }
    }
}
