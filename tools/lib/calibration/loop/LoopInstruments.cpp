/*
 * Takes one reading from pattern to report: the stop check, the pattern if needed, the meter, the
 * derived colour figures, then the placement check against the luminance history, which only a
 * reading without a fault joins.
 */
#include "LoopInstruments.h"

#include <utility>

#include "Colour.h"
#include "StopCheck.h"

LoopInstruments::LoopInstruments(const Recipe& recipe, WhiteBalanceLink& link, Meter& meter,
                                 PatternGenerator& patterns, ReadingCallback onReading,
                                 const LevelLuminance* line)
    : recipe_(recipe),
      link_(link),
      meter_(meter),
      patterns_(patterns),
      onReading_(std::move(onReading)),
      line_(line) {}

CalibrationReading LoopInstruments::read(unsigned choice, CalibrationReading::Level level,
                                         const whitebalance::Words& words,
                                         const whitebalance::Chromaticity& target, bool copyCheck) {
    stopOnSignal();
    CalibrationReading reading;
    reading.choice = choice;
    reading.copyCheck = copyCheck;
    reading.level = level;
    reading.levelPercent = level == CalibrationReading::Level::Gain ? recipe_.gainLevel : recipe_.offsetLevel;
    reading.words = words;
    // Empty before the first reading, so that one shows its pattern. The value is stored only
    // after show returns: if show throws, the next reading shows the pattern again.
    if (shownLevel_ != reading.levelPercent) {
        patterns_.show(reading.levelPercent);
        shownLevel_ = reading.levelPercent;
    }
    reading.light = meter_.read();
    reading.xy = colour::chromaticity(reading.light);
    reading.duv = colour::deltaUv(reading.xy, target);
    if (auto fault = placementFault(reading, luminance_, line_)) {
        reading.placementFault = std::move(*fault);
    } else {
        luminance_.add(level, reading.light.Y, reading.words);
    }
    // A faulty reading is reported as well, with its placementFault already filled in.
    if (onReading_) onReading_(reading);
    return reading;
}
