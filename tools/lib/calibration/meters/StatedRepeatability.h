#pragma once

#include <string>

#include "MeterRepeatability.h"

class Meter;
struct Recipe;

// The meter's repeatability the verdict counts on, and where the figure came from: the
// meter's own word (the sim meter tells it), else the recipe's meter_noise, else the
// colorimeter's figures, the most a line's meter is expected to scatter; or, when the
// station measured it, its measurement (RepeatabilityPool.h).
struct StatedRepeatability {
    MeterRepeatability figures = MeterRepeatability::colorimeter();
    std::string source = defaultSource;
    // Measured: the readings the figures come from, pooled over a line's sets, and the
    // source of the stated figure they are never below (empty for none).
    unsigned readings = 0;
    std::string floor{};
    // The meter's systematic term (Meter::systematicXy), counted beside the figures.
    double systematicXy = 0;

    static constexpr const char* meterSource = "the meter";
    static constexpr const char* recipeSource = "the recipe's meter_noise";
    static constexpr const char* defaultSource = "default";
    static constexpr const char* measuredSource = "measured";

    static StatedRepeatability of(const Meter& meter, const Recipe& recipe);
};
