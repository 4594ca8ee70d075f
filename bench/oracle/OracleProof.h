#pragma once

#include "MeterNoise.h"
#include "Recipe.h"
#include "TrueMiss.h"
#include "WhiteBalanceTypes.h"

// The fewest readings any method could prove a colour temperature in: the words are
// already the best on the grid, so every reading goes to proving them. It reads one
// level at a time, always the one the verdict is least sure of (the fewest σ of its
// estimate inside the tolerance), until the recipe's verdict passes both levels or
// max_reads readings are spent, with the meter's scatter and the recipe's
// false_pass_chance and meter_noise, as the station's verdict counts them.
class OracleProof {
public:
    struct Outcome {
        bool passed = false;
        unsigned reads = 0;
    };

    OracleProof(const Recipe& recipe, const TrueMiss& truth, MeterNoise& meter)
        : recipe_(recipe), truth_(truth), meter_(meter) {}

    Outcome prove(const whitebalance::Words& words) const;

private:
    const Recipe& recipe_;
    const TrueMiss& truth_;
    MeterNoise& meter_;
};
