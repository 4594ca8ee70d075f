/*
 * Turns the panel's light at a level into a distance from the target, as a share of the tolerance.
 */
#include "TrueMiss.h"

#include <algorithm>

#include "Colour.h"

whitebalance::Xyz TrueMiss::light(double level, const whitebalance::Words& words) const {
    return panel_.light(level, words, backlight_);
}

double TrueMiss::miss(double level, const whitebalance::Words& words) const {
    return colour::deltaUv(colour::chromaticity(light(level, words)), aim_.target);
}

double TrueMiss::score(const whitebalance::Words& words) const {
    // Misses of 0.002 and 0.003 against tolerances of 0.004 score max(0.5, 0.75) = 0.75.
    return std::max(miss(aim_.gainLevel, words) / aim_.gainTolerance,
                    miss(aim_.offsetLevel, words) / aim_.offsetTolerance);
}
