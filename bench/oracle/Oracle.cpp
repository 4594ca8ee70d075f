#include "Oracle.h"

#include "GridSearch.h"
#include "OracleProof.h"
#include "TrueMiss.h"

TemperatureResult Oracle::calibrate(const Recipe::ColourTemperature& temperature,
                                    const whitebalance::Words& start) const {
    const TrueMiss truth(panel_, backlight_,
                         {temperature.target, recipe_.gainLevel, recipe_.offsetLevel,
                          temperature.gainTolerance, temperature.offsetTolerance});
    const whitebalance::Words best = GridSearch(truth, start).best();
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
