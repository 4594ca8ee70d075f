// Hands arbitrary text to the recipe parser. Any input ends in a recipe or a
// RecipeError; any other exception is a finding, and so is a recipe accepted with a
// value its checks should have refused.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>

#include "Recipe.h"
#include "fuzz_finding.h"

namespace {

using fuzzfinding::require;

// The lower bound is excluded and the upper one included: 100 is within (0, 100], 0 is not. The
// finite test matters where atMost is HUGE_VAL, which infinity would otherwise satisfy.
bool within(double value, double above, double atMost) {
    return std::isfinite(value) && value > above && value <= atMost;
}

void check(const Recipe& recipe) {
    require(recipe.referenceSource <= 3, "reference source outside 0..3");
    // The set drops repeats, so sources 1, 1 leave one entry against two and the sizes differ.
    std::set<unsigned> copies(recipe.copyToSources.begin(), recipe.copyToSources.end());
    require(copies.size() == recipe.copyToSources.size(), "a copy source listed twice");
    // The set is sorted, so its last entry is the largest and stands for all. Emptiness is tested
    // first because an empty set has no last entry to read.
    require(copies.empty() || *copies.rbegin() <= 3, "a copy source outside 0..3");
    require(within(recipe.gainLevel, 0, 100), "gain level outside 0 < level <= 100");
    require(within(recipe.offsetLevel, 0, 100) && recipe.offsetLevel < recipe.gainLevel,
            "offset level outside 0 < level < gain level");
    require(recipe.maxReads >= 2 && recipe.maxReads <= 100, "max reads outside 2..100");
    require(recipe.settleMs <= 60000, "settle time outside 0..60000");
    require(within(recipe.meterNoise.xy100, 0, 0.05) && within(recipe.meterNoise.xyBelow, 0, 0.05),
            "meter noise outside (0, 0.05]");
    require(within(recipe.falsePassChance, 0, 0.5), "false-pass chance outside (0, 0.5]");
    require(!recipe.colourTemperatures.empty(), "no colour temperature");
    std::set<unsigned> choices;
    for (const auto& temperature : recipe.colourTemperatures) {
        require(temperature.choice <= 2, "colour temperature choice outside 0..2");
        // insert reports false in second when the choice is already there.
        require(choices.insert(temperature.choice).second, "a colour temperature listed twice");
        const auto [x, y] = temperature.target;
        // within lets 1 itself through, hence the extra tests. The sum must stay below 1 too: 0.5
        // and 0.5 are refused.
        require(within(x, 0, 1) && x < 1 && within(y, 0, 1) && y < 1 && x + y < 1,
                "target outside 0 < x, y and x + y < 1");
        require(!temperature.targetText.empty(), "target without its text");
        require(within(temperature.gainTolerance, 0, HUGE_VAL) &&
                    within(temperature.offsetTolerance, 0, HUGE_VAL),
                "tolerance not a number above 0");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built from pointer and size, the text keeps any NUL bytes and may be empty.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        check(Recipe::parse(text));
    } catch (const RecipeError& error) {
        // Refusing the text is a normal end, provided the error says something.
        require(*error.what() != '\0', "a RecipeError without a message");
    } catch (const std::exception& error) {
        fuzzfinding::fail(std::string("Recipe::parse threw another exception than RecipeError: ") +
                          error.what());
    }
    return 0;
}
