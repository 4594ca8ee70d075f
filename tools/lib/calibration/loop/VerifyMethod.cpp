/*
 * Judges both levels anew each round: a pass is tested before a proven failure or spent readings,
 * so a last reading that settles the matter still counts.
 */
#include "VerifyMethod.h"

#include <array>

using Level = CalibrationReading::Level;

void VerifyMethod::adjust(TemperatureAdjustment& adjustment) {
    constexpr std::array levels{Level::Gain, Level::Offset};
    while (true) {
        const auto gain = adjustment.readHere(Level::Gain);
        const auto offset = adjustment.readHere(Level::Offset);
        if (adjustment.passes(Level::Gain, gain) && adjustment.passes(Level::Offset, offset))
            return adjustment.pass(*gain, *offset);
        if (adjustment.provenOutside(Level::Gain, gain) || adjustment.provenOutside(Level::Offset, offset) ||
            adjustment.spent())
            return adjustment.giveUp(gain, offset);
        for (Level level : levels) {
            // Spent is asked again because measuring the gain can use the last reading before the
            // offset's turn.
            if (adjustment.passes(level, adjustment.readHere(level)) || adjustment.spent()) continue;
            adjustment.measure(level);
        }
    }
}
