/*
 * Picks the repeatability figures by overwriting: the recipe's or the default ones first, then the
 * meter's own if it tells any.
 */
#include "StatedRepeatability.h"

#include "Meter.h"
#include "Recipe.h"

StatedRepeatability StatedRepeatability::of(const Meter& meter, const Recipe& recipe) {
    StatedRepeatability stated{recipe.meterNoise, recipe.meterNoiseStated ? recipeSource : defaultSource};
    if (const auto told = meter.repeatability()) stated = {*told, meterSource};
    // Set last, because the assignment above replaces the whole struct and would put this back to
    // 0.
    stated.systematicXy = meter.systematicXy();
    return stated;
}
