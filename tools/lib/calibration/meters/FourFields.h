#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "Meter.h"
#include "WhiteBalanceTypes.h"

// What a meter correlation measures: the full white and the full red, green and blue
// fields, each the mean of a few readings, with the readings' own scatter so that what
// the correlation is worth can be told from them.
struct FourFields {
    // One field: x, y and Y of the mean light, and the standard deviation of the
    // readings' x and y about it.
    struct Field {
        whitebalance::Chromaticity xy;
        double Y = 0;
        whitebalance::Chromaticity spread;
    };

    static constexpr std::array<std::string_view, 4> names = {"white", "red", "green", "blue"};

    // White, red, green, blue: in the order of names.
    std::array<Field, 4> fields{};
    int readings = 0;

    const Field& white() const { return fields[0]; }

    // Shows each field in turn and takes readings of it (at least 2). Throws MeterError.
    static FourFields measure(Meter& meter, PatternGenerator& pattern, int readings);
    // Shows the full white and takes readings of it (at least 2), for a check.
    static Field measureWhite(Meter& meter, PatternGenerator& pattern, int readings);
    // The field's mean light.
    static whitebalance::Xyz lightOf(const Field& field);

    // As the golden-set and matrix files keep them: {"readings": N, "white": {"x", "y",
    // "Y", "sd_x", "sd_y"}, "red": ..., ...}. fromJson throws std::exception for a
    // value of another shape, and std::invalid_argument for one that is no light.
    nlohmann::json toJson() const;
    static FourFields fromJson(const nlohmann::json& value);
};
