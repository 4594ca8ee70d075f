/*
 * Translates a field into per-channel levels and a primary to and from its name, with the enum's
 * value serving as the channel index throughout.
 */
#include "PanelField.h"

namespace {

// The order must match the Primary enum, since both name lookups cast between index and
// enumerator.
constexpr std::array<std::string_view, 3> primaryNames = {"red", "green", "blue"};

}  // namespace

std::array<double, 3> PanelField::channelLevels() const {
    if (!primary) return {level, level, level};
    std::array<double, 3> levels{};
    levels.at(static_cast<std::size_t>(*primary)) = level;
    return levels;
}

std::string_view PanelField::nameOf(Primary primary) {
    return primaryNames.at(static_cast<std::size_t>(primary));
}

std::optional<PanelField::Primary> PanelField::primaryNamed(std::string_view name) {
    for (std::size_t c = 0; c < primaryNames.size(); ++c)
        if (primaryNames[c] == name) return static_cast<Primary>(c);
    return std::nullopt;
}
