#pragma once

#include <functional>
#include <optional>

#include "CalibrationResult.h"
#include "Meter.h"
#include "Recipe.h"
#include "WhiteBalanceLink.h"

// The set, the meter and the pattern generator as the calibration loop uses them: a
// reading shows its level's pattern first (only when another was shown) and is
// reported as it is taken.
class LoopInstruments {
public:
    using ReadingCallback = std::function<void(const CalibrationReading&)>;

    LoopInstruments(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter, PatternGenerator& patterns,
                    ReadingCallback onReading);

    WhiteBalanceLink& link() { return link_; }

    // One reading of a level at the words the set holds, against the target; a stop
    // signal ends it before anything is shown.
    CalibrationReading read(unsigned choice, CalibrationReading::Level level,
                            const whitebalance::Words& words, const whitebalance::Chromaticity& target,
                            bool copyCheck = false);

private:
    const Recipe& recipe_;
    WhiteBalanceLink& link_;
    Meter& meter_;
    PatternGenerator& patterns_;
    ReadingCallback onReading_;
    std::optional<double> shownLevel_;
};
