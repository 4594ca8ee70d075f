#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CalibrationResult.h"
#include "Colour.h"
#include "Estimate.h"
#include "FailureKind.h"
#include "LoopInstruments.h"
#include "Recipe.h"
#include "Verdict.h"

// The adjustment of one colour temperature on the reference source as it stands, and
// what a method may do to it: read a level at the current words, set words through the
// direct set, and end it by the verdict, passed or failed. The loop makes one for each
// colour temperature and hands it to the method.
class TemperatureAdjustment {
public:
    using Level = CalibrationReading::Level;

    TemperatureAdjustment(LoopInstruments& instruments, const Recipe& recipe, const Verdict& verdict,
                          const Recipe::ColourTemperature& temperature, TemperatureResult& result,
                          const whitebalance::Words& start);

    unsigned choice() const { return temperature_.choice; }
    const whitebalance::Chromaticity& target() const { return temperature_.target; }
    colour::Uv targetUv() const { return colour::uvPrime(temperature_.target); }
    double tolerance(Level level) const;
    const whitebalance::Words& words() const { return words_; }
    // Every reading of this colour temperature so far, in order.
    const std::vector<CalibrationReading>& readings() const { return result_.path; }
    // The latest reading of the level, if it was taken at the current words.
    const std::optional<CalibrationReading>& current(Level level) const;
    bool within(const CalibrationReading& reading) const;
    // The readings are spent: no more may be taken.
    bool spent() const;
    unsigned readsLeft() const { return recipe_.maxReads - std::min(loopReads(), recipe_.maxReads); }

    // One reading of the level at the current words, recorded in the result. A reading
    // that is no light of the screen is recorded and counted, and throws PlacementFault.
    const CalibrationReading& measure(Level level);
    // Writes the words that differ from the current ones through the direct set, then
    // waits the recipe's settling time.
    void setWords(const whitebalance::Words& words);

    // The readings of the level at the current words, one at least since the last
    // change, averaged; none before it is read again after a change.
    std::optional<Estimate> readHere(Level level) const;
    // Whether the verdict passes a level by an estimate of its light at the current words.
    bool passes(Level level, const std::optional<Estimate>& estimate) const;
    // Whether the verdict proves a level outside its tolerance by such an estimate.
    bool provenOutside(Level level, const std::optional<Estimate>& estimate) const;
    // Both levels confirmed at the current words by these estimates.
    void pass(const Estimate& gain, const Estimate& offset);
    // The readings are spent: says why, level by level, by the estimates judged.
    void giveUp(const std::optional<Estimate>& gain, const std::optional<Estimate>& offset);
    // The panel cannot be brought to the target, or the kind says what else failed it.
    void fail(const std::string& reason, std::string_view kind = FailureKind::outOfTolerance) {
        result_.reason = reason;
        result_.failureKind = kind;
    }

    // The method returned: records the words and, unless it passed, the latest readings.
    void finish();
    // The run ended while this colour temperature was in progress: marks it incomplete,
    // with why, and puts its starting words back when mayWrite.
    void endEarly(const std::string& why, bool mayWrite);

private:
    // The readings max_reads caps: all but the repeatability's.
    unsigned loopReads() const { return result_.reads - result_.repeatabilityReads; }
    // What confirms a level at the final words by its estimate there.
    CalibrationReading finalReading(Level level, const Estimate& estimate) const;
    // A colour temperature that did not pass shows the latest readings at the final
    // words, those there are.
    void keepLatestReadings();
    static std::size_t slotOf(Level level) { return level == Level::Gain ? 0 : 1; }

    LoopInstruments& instruments_;
    const Recipe& recipe_;
    const Verdict& verdict_;
    const Recipe::ColourTemperature& temperature_;
    TemperatureResult& result_;
    const whitebalance::Words start_;
    whitebalance::Words words_;
    std::array<std::optional<CalibrationReading>, 2> current_;
    // Both levels confirmed at the current words; the result's final readings then say
    // by what.
    bool passed_ = false;
    // A word sent whose acknowledgement never came: the set holds either value.
    struct Unacknowledged {
        unsigned word;
        std::uint16_t sent;
    };
    std::optional<Unacknowledged> unacknowledged_;
};
