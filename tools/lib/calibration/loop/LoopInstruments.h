#pragma once

#include <functional>
#include <optional>

#include "CalibrationResult.h"
#include "LevelLuminance.h"
#include "Meter.h"
#include "Recipe.h"
#include "WhiteBalanceLink.h"

// The set, the meter and the pattern generator as the calibration loop uses them: a
// reading shows its level's pattern first (only when another was shown), is checked
// against the luminance its level showed before (placementFault) and is reported as it
// is taken.
class LoopInstruments {
public:
    using ReadingCallback = std::function<void(const CalibrationReading&)>;

    LoopInstruments(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                    ReadingCallback onReading, const LevelLuminance* line = nullptr);

    WhiteBalanceLink& link() { return link_; }

    // One reading of a level at the words the set holds, against the target; a stop
    // signal ends it before anything is shown. A reading that is no light of the screen
    // comes back with its placementFault, and does not count as the level's luminance.
    CalibrationReading read(unsigned choice, CalibrationReading::Level level,
                            const whitebalance::Words& words, const whitebalance::Chromaticity& target,
                            bool copyCheck = false);

    // What each level showed on this set, by the readings in line.
    const LevelLuminance& luminance() const { return luminance_; }

private:
    const Recipe& recipe_;
    WhiteBalanceLink& link_;
    Meter& meter_;
    PatternGenerator& patterns_;
    ReadingCallback onReading_;
    std::optional<double> shownLevel_;
    const LevelLuminance* line_;
    LevelLuminance luminance_;
};
