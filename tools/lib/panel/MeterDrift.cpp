/*
 * Turns a drift specification into a shape, a start and a size, then moves readings by it in
 * chromaticity. Parsing is all or nothing: a wrong field count, an unknown shape or a malformed
 * number gives no drift. The shift depends only on the reading's number, which the caller
 * supplies, so no state is kept between readings.
 */
#include "MeterDrift.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

namespace {

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        // For the last field colon is npos, and substr cuts the huge length to what is left.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

std::optional<double> numberOf(std::string_view text) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double number = 0;
    std::string rest;
    // The second extraction must fail: "0.01x" leaves "x" behind and is refused.
    if (!(in >> number) || in >> rest || !std::isfinite(number)) return std::nullopt;
    return number;
}

}  // namespace

std::optional<MeterDrift> MeterDrift::parse(std::string_view text) {
    const auto parts = fields(text);
    if (parts.size() != 4 || (parts[0] != "step" && parts[0] != "ramp")) return std::nullopt;
    std::uint64_t after = 0;
    const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), after);
    // from_chars stops at the first non-digit, so "12x" parses as 12 and only the end check
    // refuses it.
    if (error != std::errc() || end != parts[1].data() + parts[1].size()) return std::nullopt;
    const auto dx = numberOf(parts[2]);
    const auto dy = numberOf(parts[3]);
    if (!dx || !dy) return std::nullopt;
    return MeterDrift(parts[0] == "step" ? Shape::Step : Shape::Ramp, after, {*dx, *dy});
}

whitebalance::Chromaticity MeterDrift::shiftAt(std::uint64_t reading) const {
    // Also keeps the unsigned subtraction below from wrapping. With ramp:10:0.001:0, reading 10 is
    // unmoved and reading 13 moves by 0.003 in x.
    if (reading <= after_) return {0, 0};
    const double times = shape_ == Shape::Step ? 1 : static_cast<double>(reading - after_);
    return {size_.x * times, size_.y * times};
}

whitebalance::Xyz MeterDrift::apply(const whitebalance::Xyz& reading, std::uint64_t number) const {
    const double sum = reading.X + reading.Y + reading.Z;
    // Without light there is no chromaticity to move, and sum would be a zero divisor.
    if (!(reading.Y > 0) || !(sum > 0)) return reading;
    const whitebalance::Chromaticity shift = shiftAt(number);
    const double x = reading.X / sum + shift.x;
    const double y = reading.Y / sum + shift.y;
    return {x / y * reading.Y, reading.Y, (1 - x - y) / y * reading.Y};
}
