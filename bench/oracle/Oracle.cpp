/*
 * Gives the reference result for one colour temperature: a grid search picks the words, then a
 * proof spends meter readings on words the caller hands in. Both steps aim at the same truth,
 * built afresh from the recipe's levels, the temperature's target and tolerances, and the held
 * panel and backlight.
 */
#include "Oracle.h"

#include "GridSearch.h"
#include "OracleProof.h"

TrueMiss Oracle::truthOf(const Recipe::ColourTemperature& temperature) const {
    return {panel_,
            backlight_,
            {temperature.target, recipe_.gainLevel, recipe_.offsetLevel, temperature.gainTolerance,
             temperature.offsetTolerance}};
}

whitebalance::Words Oracle::bestWords(const Recipe::ColourTemperature& temperature,
                                      const whitebalance::Words& start) const {
    const TrueMiss truth = truthOf(temperature);
    return GridSearch(truth, start).best();
}

TemperatureResult Oracle::calibrate(const Recipe::ColourTemperature& temperature,
                                    const whitebalance::Words& best) const {
    const TrueMiss truth = truthOf(temperature);
    // OracleProof keeps truth, a local, by reference, so the proof must not outlive this call;
    // only its outcome, a value, does.
    const OracleProof::Outcome proof = OracleProof(recipe_, truth, meter_).prove(best);
    TemperatureResult result;
    result.choice = temperature.choice;
    result.targetText = temperature.targetText;
    result.target = temperature.target;
    result.gainTolerance = temperature.gainTolerance;
    result.offsetTolerance = temperature.offsetTolerance;
    result.passed = proof.passed;
    result.reads = proof.reads;
    result.words = best;
    result.wordsInSet = best;
    return result;
}
