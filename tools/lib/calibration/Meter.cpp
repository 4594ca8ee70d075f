/*
 * Reads a meter's three-number answer strictly, and shortens program output for messages.
 */
#include "Meter.h"

#include <cmath>
#include <sstream>

std::optional<whitebalance::Xyz> parseXyz(std::string_view text) {
    std::istringstream in{std::string(text)};
    // Keeps the decimal point a dot whatever the global locale.
    in.imbue(std::locale::classic());
    whitebalance::Xyz light;
    if (!(in >> light.X >> light.Y >> light.Z)) return std::nullopt;
    std::string rest;
    // Trailing white space passes; "1 2 3 4" is refused.
    if (in >> rest) return std::nullopt;
    if (!std::isfinite(light.X) || !std::isfinite(light.Y) || !std::isfinite(light.Z)) return std::nullopt;
    return light;
}

std::string briefly(std::string_view output) {
    constexpr std::size_t longest = 120;
    std::string result;
    for (const char c : output) {
        // Reached only with output left over, so exactly 120 characters get no dots.
        if (result.size() >= longest) return "'" + result + "...'";
        result += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result.empty() ? "no output" : "'" + result + "'";
}
