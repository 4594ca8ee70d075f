#pragma once

#include "Colour.h"
#include "Recipe.h"

namespace tavotest {

// The line's usual recipe: 9300 K and x 0.3127 y 0.3290 on source 3 (Δu′v′ 0.001 at the
// 80 % white, 0.002 at the 20 % grey, at most 12 readings), copied to sources 0, 1, 2.
inline Recipe twoWhitesRecipe() {
    Recipe r;
    r.referenceSource = 3;
    r.copyToSources = {0, 1, 2};
    r.colourTemperatures = {{0, *colour::daylightWhite(9300), "9300 K", 0.001, 0.002},
                            {1, {0.3127, 0.3290}, "x 0.3127 y 0.3290", 0.001, 0.002}};
    return r;
}

}  // namespace tavotest
