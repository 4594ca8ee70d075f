#pragma once

#include <map>
#include <optional>

#include "CalibrationMethod.h"
#include "LearntResponse.h"
#include "MeterScatter.h"
#include "PanelLearning.h"
#include "Recipe.h"

// The model method: the response fitted to the first white and grey readings
// (FittedResponse), corrected as the readings come (LearntResponse), is solved for the
// best words on the direct set's grid (WordGridStep); once both levels are read, the best
// grid point by the verdict's own estimates may be aimed at instead, and the words move
// only when that makes the verdict surer; otherwise the level it is least sure of is read
// again. A step that the readings show made things worse is damped and taken again from
// the best point. A level passes on the estimate at the final words from every reading
// of the colour temperature carried there (CarriedEstimate); after a move the level it is
// least sure of is read first, and the other is read again when the readings carried
// there do not prove it with the first, while more than three fifths of the readings are
// left.
// What is learnt of the panel carries over to the next colour temperature, whose first
// step then needs no readings of its own at the words it starts from.
//
// With what earlier sets taught (PanelLearning), the first colour temperature starts at
// the words they ended on, with one reading of the grey: the line's shape of the panels
// predicts the white from it. The first white read at other words fits the response
// to this panel's own readings of both levels, as without the guess, so a panel unlike
// the others costs readings, not the verdict. A later colour temperature starts from the
// panel's own model corrected by the miss the earlier sets' fits had there, as their
// miss at the one before foretold (PanelLearning::expectedMiss).
class ModelMethod : public CalibrationMethod {
public:
    ModelMethod(const Recipe& recipe, MeterScatter scatter, const PanelLearning* learnt = nullptr);

    void adjust(TemperatureAdjustment& adjustment) override;
    std::optional<PanelShape> shape() const override;
    std::optional<PanelLearning::Miss> miss(unsigned choice) const override;

private:
    // False when the first readings fit no panel the response knows.
    bool start(TemperatureAdjustment& adjustment);
    // Starts from the line's guess; false when the grey fits no panel by its shape.
    bool startFromGuess(TemperatureAdjustment& adjustment, const PanelLearning::FirstGuess& guess);
    // The first white read after a guess: the response fitted to both levels' readings.
    void settleGuess(const CalibrationReading& white);

    // How a colour temperature passed: its words and the fit's miss there, by the
    // estimates that passed it.
    void ended(const TemperatureAdjustment& adjustment, const Estimate& gain, const Estimate& offset);

    const Recipe& recipe_;
    const MeterScatter scatter_;
    const PanelLearning* learning_;
    std::map<unsigned, PanelLearning::FirstGuess> guesses_;
    std::map<unsigned, PanelLearning::Temperature> passed_;
    // The colour temperature passed last, for the next one's start.
    std::optional<PanelLearning::Temperature> before_;
    std::optional<LearntResponse> learnt_;
    // The grey the response was guessed from, until a white is read.
    std::optional<CalibrationReading> guessedGrey_;
};
