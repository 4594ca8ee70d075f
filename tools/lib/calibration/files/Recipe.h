#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MeterRepeatability.h"
#include "WhiteBalanceTypes.h"

// What to calibrate and how well: read from a JSON recipe file.
struct Recipe {
    struct ColourTemperature {
        unsigned choice = 0;                // as `colour-temp N` takes it
        whitebalance::Chromaticity target;  // from "kelvin" (daylight locus) or "x"/"y"
        std::string targetText;             // "9300 K" or "x 0.3127 y 0.3290", for people
        double gainTolerance = 0;           // Δu′v′ at the gain level
        double offsetTolerance = 0;         // Δu′v′ at the offset level
    };

    unsigned referenceSource = 3;  // as `source N` takes it
    std::vector<unsigned> copyToSources;
    double gainLevel = 80;  // pattern levels, percent of full white
    double offsetLevel = 20;
    unsigned maxReads = 12;  // readings per colour temperature, both levels
    unsigned settleMs = 0;   // wait after a change before a reading
    // The highest chance, by the meter's known scatter, that a level passed is in truth
    // outside its tolerance: the line's trade between a false pass (a set shipped off
    // target) and a false fail (a good set calibrated again).
    double falsePassChance = 5e-4;
    // The meter's repeatability, as the verdict counts it for a meter that cannot tell
    // its own: "meter_noise" a number (σ of x and y at 100 cd/m² and above, growing as
    // 1/√Y below) or a class name (MeterRepeatability.h); without one, the colorimeter's.
    // The verdict is only as sound as this figure.
    MeterRepeatability meterNoise = MeterRepeatability::colorimeter();
    bool meterNoiseStated = false;
    std::vector<ColourTemperature> colourTemperatures;
    // "matrix_max_age_hours": the meter must have been correlated to the plant's
    // reference within so many hours; none: a matrix is used when the meter has one.
    std::optional<double> matrixMaxAgeHours;
    // "sha256:" and the hex SHA-256 of the recipe's JSON in canonical form (keys sorted,
    // no spaces), so that a recipe reformatted is the same recipe and one changed in any
    // figure is another: it keys what a line learns and the runs of the results.
    std::string digest;
    // The recipe's JSON in that canonical form, as the results keep it.
    std::string canonicalText;

    // Throws RecipeError naming the key at fault, or the place of a fault that is in no
    // key's value. load reads a regular file of at most InputFile::maxBytes.
    static Recipe load(const std::string& path);
    static Recipe parse(const std::string& json);
};

class RecipeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
