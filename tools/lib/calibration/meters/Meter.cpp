#include "Meter.h"

#include <cmath>
#include <sstream>

#include "PlainText.h"

void PatternGenerator::showPrimary(PanelField::Primary primary) {
    throw MeterError("pattern generator",
                     "shows no full " + std::string(PanelField::nameOf(primary)) + " field");
}

std::optional<whitebalance::Xyz> parseXyz(std::string_view text) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    whitebalance::Xyz light;
    if (!(in >> light.X >> light.Y >> light.Z)) return std::nullopt;
    std::string rest;
    if (in >> rest) return std::nullopt;
    if (!std::isfinite(light.X) || !std::isfinite(light.Y) || !std::isfinite(light.Z)) return std::nullopt;
    return light;
}

std::string briefly(std::string_view output) {
    constexpr std::size_t longest = 120;
    std::string flat;
    for (const char c : output.substr(0, longest + 1))
        flat += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    const bool cut = flat.size() > longest;
    if (cut) {
        // Never inside a character, so that the message stays UTF-8.
        std::size_t end = longest;
        while (end > 0 && (static_cast<unsigned char>(flat[end]) & 0xc0) == 0x80) --end;
        flat.resize(end);
    } else {
        while (!flat.empty() && flat.back() == ' ') flat.pop_back();
    }
    if (flat.empty()) return "no output";
    // The message reaches a terminal, a report and the store: a program's escape
    // sequences are shown there, never acted on.
    std::string quoted = "'";
    quoted += PlainText::visible(flat);
    quoted += cut ? "...'" : "'";
    return quoted;
}
