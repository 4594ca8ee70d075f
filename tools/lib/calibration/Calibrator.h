#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CalibrationResult.h"
#include "Meter.h"
#include "Recipe.h"
#include "WhiteBalanceLink.h"

// The closed-loop white-balance calibration of one set: on the reference source, for
// each colour temperature of the recipe, it measures the white at the gain level and
// the grey at the offset level and sets the words until both are within tolerance of
// the target, then copies the words to the other sources and checks each with one
// reading. Words change only through the direct set, in its steps of 8.
//
// The method: a model of the panel (nominal primaries; each channel's strength and
// gamma fitted to the first white and grey readings, each taken apart into the three
// channels' luminances by the primaries; the black level what the grey shows beyond
// them) predicts how u′, v′ of both levels move with the words; the difference between the model and the
// readings is learnt as the loop goes (an offset estimated from every reading so far, weighted by its noise
// and by how far the model has to carry it, and a slope refined by Broyden updates). Each step solves the
// model for the red and blue gains and offsets that hit the target at both levels together (the green words
// stay as the reference), rounds them to the direct set's grid, and is damped and taken again from the best
// point when the readings show it made things worse. What is learnt of the panel carries over to the next
// colour temperature, whose first step then needs no readings of its own at the words it starts from.
//
// A level passes only on readings taken at the final words, one at least after the last
// change of a word: their mean, with the earlier readings of this colour temperature
// whose light the model expects near it carried there by the model, is the estimate;
// its uncertainty is the meter's scatter at that luminance (known from the options)
// over the readings, plus the model's own error on the carry, counted in full. The
// level passes when the chance that its light lies outside the tolerance circle, by
// that estimate, is at most one in two thousand. A level that is not yet sure where the
// model expects no better words is read again.
class Calibrator {
public:
    using ReadingCallback = std::function<void(const CalibrationReading&)>;

    struct Options {
        // The meter's repeatability the loop expects: σ of x and y at 100 cd/m² and
        // above, growing as 1/√Y below. It weighs the readings against each other.
        double meterNoise = 0.0005;
    };

    Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
               ReadingCallback onReading = {});
    Calibrator(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
               ReadingCallback onReading, Options options);
    virtual ~Calibrator();
    Calibrator(const Calibrator&) = delete;
    Calibrator& operator=(const Calibrator&) = delete;

    // The whole run. A meter or link failure or a stop signal ends it, failed, with the
    // failure's text, and the colour temperature or copy in progress incomplete. After a
    // meter failure the colour temperature's starting words are put back; after a
    // failure of the set or a stop signal nothing more is written. Nothing here throws.
    CalibrationResult run();

protected:
    using Level = CalibrationReading::Level;

    // The adjustment of one colour temperature as it stands.
    struct Session {
        const Recipe::ColourTemperature& temperature;
        TemperatureResult& result;
        whitebalance::Words words;
        // The latest reading of each level, if it was taken at the current words.
        std::array<std::optional<CalibrationReading>, 2> current;
        // Both levels confirmed at the current words; the result's final readings
        // then say by what.
        bool passed = false;
        // A word sent whose acknowledgement never came: the set holds either value.
        struct Unacknowledged {
            unsigned word;
            std::uint16_t sent;
        };
        std::optional<Unacknowledged> unacknowledged;
    };

    // Adjusts the words until both levels pass or the readings are spent; says why in
    // the session's result when it fails.
    virtual void adjust(Session& session);

    // One reading of the level at the current words, recorded in the session.
    const CalibrationReading& measure(Session& session, Level level);
    // Writes the words that differ from the session's through the direct set.
    void setWords(Session& session, const whitebalance::Words& words);

    bool within(const Session& session, const CalibrationReading& reading) const;
    double tolerance(const Session& session, Level level) const;
    // The level's readings at the current words, one at least since the last change,
    // place its light within tolerance all but surely: their mean is inside by a margin
    // of the meter's scatter at that luminance over their number.
    bool sure(const Session& session, Level level) const;
    // When both levels are sure, passes the session by those readings.
    bool confirm(Session& session) const;
    bool spent(const Session& session) const;
    // Says why the readings ran out, level by level, by the estimates sure() judged.
    void failSpent(Session& session) const;

    const Recipe& recipe_;
    const Options options_;

private:
    void calibrate(const Recipe::ColourTemperature& temperature, std::vector<TemperatureResult>& results);
    // Marks the session's colour temperature incomplete, with why the run ended, and
    // puts its starting words back when mayWrite.
    void endEarly(Session& session, const whitebalance::Words& start, const std::string& why, bool mayWrite);
    void copyToSources(CalibrationResult& result);
    CalibrationReading readingOf(unsigned choice, Level level, const whitebalance::Words& words,
                                 const whitebalance::Chromaticity& target, bool copyCheck = false);

    WhiteBalanceLink& link_;
    Meter& meter_;
    PatternGenerator& patterns_;
    ReadingCallback onReading_;
    std::optional<double> shownLevel_;
    struct Panel;
    std::unique_ptr<Panel> panel_;
};
