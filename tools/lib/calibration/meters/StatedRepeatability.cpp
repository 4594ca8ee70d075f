#include "StatedRepeatability.h"

#include "Meter.h"
#include "Recipe.h"

StatedRepeatability StatedRepeatability::of(const Meter& meter, const Recipe& recipe) {
    if (const auto told = meter.repeatability()) return {*told, meterSource};
    if (recipe.meterNoiseStated) return {recipe.meterNoise, recipeSource};
    return {recipe.meterNoise, defaultSource};
}
