#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CalibrationMethod.h"
#include "CalibrationResult.h"
#include "LevelLuminance.h"
#include "LoopInstruments.h"
#include "Meter.h"
#include "PanelLearning.h"
#include "Recipe.h"
#include "RepeatabilityPool.h"
#include "Verdict.h"
#include "WhiteBalanceLink.h"

// The closed-loop white-balance calibration of one set: on the reference source, for
// each colour temperature of the recipe, it measures the white at the gain level and
// the grey at the offset level and sets the words until both are within tolerance of
// the target, then copies the words to the other sources and checks each with one
// reading. Words change only through the direct set, on its grid (WordGrid.h). Driving
// a method that sets no words (VerifyMethod.h), it judges the words the set holds and
// checks each copy source as it stands, writing nothing.
//
// The method (ModelMethod.h): a response of the panel (nominal primaries; each
// channel's strength and gamma fitted to the first white and grey readings, each taken
// apart into the three channels' luminances by the primaries; the black level what the
// grey shows beyond them: FittedResponse.h) predicts how u′, v′ of both levels move
// with the words; the difference between the fit and the readings is learnt as the
// loop goes (an offset estimated from every reading so far, weighted by its noise and
// by how far the fit has to carry it, and a slope refined by Broyden updates:
// LearntResponse.h). Each step solves the learnt response for the red and blue gains
// and offsets that hit the target at both levels together (the green words stay as the
// reference), rounds them to the direct set's grid (WordGridStep.h), and is damped and
// taken again from the best point when the readings show it made things worse. What is
// learnt of the panel carries over to the next colour temperature, whose first step
// then needs no readings of its own at the words it starts from.
//
// A colour temperature passes only with a reading taken at its final words, after the
// last change of a word. A level's estimate there is every reading of it in this colour
// temperature carried there by the fit, readings at the words as they are; its
// uncertainty is the meter's scatter at each reading's luminance (known from the
// options) plus the fit's own error on each carry (CarriedEstimate.h). The level passes
// when the chance that its light lies outside the tolerance circle, by that estimate, is
// at most the recipe's false_pass_chance (Verdict.h). A level that is not yet sure where
// no other words would make the verdict surer is read again.
//
// Every reading is checked against the luminance its level showed before on this set
// or the line (LevelLuminance.h): one far off is a placement fault, not light; it ends
// its colour temperature, not passed, and weighs in nothing. Asked to measure the
// meter's repeatability (Options::repeatability), the first colour temperature begins
// with repeated readings of the white and the grey at its starting words, and every
// verdict of the run counts on what they show (RepeatabilityPool.h). When the run's
// readings at unchanged words scatter more than that figure allows, both levels of a
// colour temperature that passed are read again at its final words, where max_reads
// leaves room for them, and then only if those confirm it does the run pass nothing
// (ScatterCheck.h).
//
// Before a run that set words passes, every source and colour temperature it wrote is
// read back: a word the set does not hold as it was sent fails the run (WireFault),
// whatever the light showed.
class Calibrator {
public:
    using ReadingCallback = LoopInstruments::ReadingCallback;

    struct Options {
        // The meter's repeatability the loop expects (MeterScatter.h): it weighs the
        // readings against each other and sets how sure a verdict is. A run whose
        // readings refute it passes no colour temperature (ScatterCheck.h).
        StatedRepeatability meterNoise;
        // Measure the repeatability before the first loop into this pool, pooled with the
        // other sets on the same kind of meter (meterKind), or take what the pool holds
        // for it already; none, count on meterNoise as it is.
        RepeatabilityPool* repeatability = nullptr;
        std::string meterKind{};
        // A line's luminance of each level, which a set's first readings are checked
        // against and which each set that passed adds to; none, the set's own only.
        LevelLuminance* lineLuminance = nullptr;
        // What earlier sets of the recipe taught: the first colour temperature starts
        // from its guess (ModelMethod.h).
        std::optional<PanelLearning> learnt;
    };

    Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
               ReadingCallback onReading = {});
    Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
               ReadingCallback onReading, const Options& options);
    ~Calibrator();
    Calibrator(const Calibrator&) = delete;
    Calibrator& operator=(const Calibrator&) = delete;

    // The whole run. A meter or link failure or a stop signal ends it, failed, with the
    // failure's text, and the colour temperature or copy in progress incomplete. After a
    // meter failure the colour temperature's starting words are put back; after a
    // failure of the set or a stop signal nothing more is written. Nothing here throws.
    CalibrationResult run();
    // What the run taught for the sets after it: only a run that passed teaches.
    const std::optional<PanelLearning::Set>& taught() const { return taught_; }

protected:
    // A method counting on the meter's repeatability as the run knows it.
    using MethodMaker = std::function<std::unique_ptr<CalibrationMethod>(const MeterScatter&)>;
    // The same loop driving another method of adjusting a colour temperature.
    Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
               ReadingCallback onReading, const Options& options, MethodMaker makeMethod);

private:
    void calibrate(const Recipe::ColourTemperature& temperature, std::vector<TemperatureResult>& results);
    void copyToSources(CalibrationResult& result);
    std::vector<CalibrationReading> runReadings(const CalibrationResult& result) const;
    void retakeOnExcessScatter(CalibrationResult& result);
    void refuseOnExcessScatter(CalibrationResult& result) const;
    void readBack(CalibrationResult& result);
    // The repeated readings before the first loop, or the pool's figures: the run's
    // verdicts and method count on them from here.
    void measureRepeatability(TemperatureAdjustment& adjustment, TemperatureResult& result);
    void teachLine(const CalibrationResult& result) const;
    void learnFrom(const CalibrationResult& result);

    const Recipe& recipe_;
    const Options options_;
    LoopInstruments instruments_;
    StatedRepeatability meterNoise_;
    Verdict verdict_;
    MethodMaker makeMethod_;
    std::unique_ptr<CalibrationMethod> method_;
    std::optional<PanelLearning::Set> taught_;
    // Where the readings taken again after the run's alarm begin: which colour
    // temperature's path, from which reading.
    struct Retaken {
        std::size_t temperature;
        std::size_t from;
    };
    std::optional<Retaken> retaken_;
};
