#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// A field the pattern generator puts on the screen: a grey (white at full level) of a
// level in percent of full white, or one primary alone at full level, the other two
// channels at level 0. The full red, green and blue fields are what a meter's
// correlation measures beside the white.
struct PanelField {
    enum class Primary { Red, Green, Blue };

    std::optional<Primary> primary;  // none: a grey of level
    double level = 100;

    static PanelField grey(double level) { return {std::nullopt, level}; }
    static PanelField full(Primary primary) { return {primary, 100}; }

    // Each channel's level in percent, red, green and blue.
    std::array<double, 3> channelLevels() const;

    // "red", "green" or "blue".
    static std::string_view nameOf(Primary primary);
    // A primary's name; none for anything else.
    static std::optional<Primary> primaryNamed(std::string_view name);

    bool operator==(const PanelField&) const = default;
};
