#pragma once

#include <string>

#include "MeterRepeatability.h"

class Meter;
struct Recipe;

// The meter's repeatability the verdict counts on, and where the figure came from: the
// meter's own word (the sim meter tells it), else the recipe's meter_noise, else the
// colorimeter's figures, the most a line's meter is expected to scatter.
struct StatedRepeatability {
    MeterRepeatability figures = MeterRepeatability::colorimeter();
    std::string source = defaultSource;

    static constexpr const char* meterSource = "the meter";
    static constexpr const char* recipeSource = "the recipe's meter_noise";
    static constexpr const char* defaultSource = "default";

    static StatedRepeatability of(const Meter& meter, const Recipe& recipe);
};
