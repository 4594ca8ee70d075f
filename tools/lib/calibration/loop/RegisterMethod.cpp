#include "RegisterMethod.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "WordGrid.h"

namespace {

using Level = CalibrationReading::Level;

struct Register {
    unsigned word;
    Level level;
    bool y;           // the coordinate it steers: y, else x
    int trialChange;  // large enough to show above the meter's scatter at its level
};

// A gain's two direct-set steps move the white by several times the meter's scatter;
// an offset's eight move the dim grey by about as much.
constexpr std::array<Register, 4> registers = {{
    {whitebalance::RedGain, Level::Gain, false, 2 * wordgrid::step},
    {whitebalance::BlueGain, Level::Gain, true, 2 * wordgrid::step},
    {whitebalance::RedOffset, Level::Offset, false, 8 * wordgrid::step},
    {whitebalance::BlueOffset, Level::Offset, true, 8 * wordgrid::step},
}};

double coordinate(const whitebalance::Chromaticity& xy, bool y) { return y ? xy.y : xy.x; }

// When both levels pass by their readings at the current words, passes the adjustment
// by them.
bool confirm(TemperatureAdjustment& adjustment) {
    const auto gain = adjustment.readHere(Level::Gain);
    const auto offset = adjustment.readHere(Level::Offset);
    if (!(adjustment.passes(Level::Gain, gain) && adjustment.passes(Level::Offset, offset))) return false;
    adjustment.pass(*gain, *offset);
    return true;
}

void giveUp(TemperatureAdjustment& adjustment) {
    adjustment.giveUp(adjustment.readHere(Level::Gain), adjustment.readHere(Level::Offset));
}

}  // namespace

void RegisterMethod::adjust(TemperatureAdjustment& adjustment) {
    std::array<std::optional<double>, registers.size()> rates;
    const whitebalance::Chromaticity& target = adjustment.target();
    while (true) {
        bool moved = false;
        for (std::size_t r = 0; r < registers.size(); ++r) {
            const Register& reg = registers[r];
            if (confirm(adjustment)) return;
            if (!adjustment.current(reg.level)) {
                if (adjustment.spent()) return giveUp(adjustment);
                adjustment.measure(reg.level);
            }
            if (confirm(adjustment)) return;
            if (adjustment.within(*adjustment.current(reg.level))) continue;
            if (!rates[r]) {
                if (adjustment.spent()) return giveUp(adjustment);
                const double before = coordinate(adjustment.current(reg.level)->xy, reg.y);
                whitebalance::Words trial = adjustment.words();
                trial[reg.word] =
                    static_cast<std::uint16_t>(wordgrid::stored(trial[reg.word]) + reg.trialChange);
                const int change = trial[reg.word] - adjustment.words()[reg.word];
                adjustment.setWords(trial);
                rates[r] = (coordinate(adjustment.measure(reg.level).xy, reg.y) - before) / change;
            }
            const double miss =
                coordinate(target, reg.y) - coordinate(adjustment.current(reg.level)->xy, reg.y);
            const long steps = *rates[r] == 0 ? 0 : std::lround(miss / *rates[r] / wordgrid::step);
            if (steps == 0) continue;
            const long wanted =
                long{adjustment.words()[reg.word] / wordgrid::step} * wordgrid::step + steps * wordgrid::step;
            if (!wordgrid::settable(static_cast<double>(wanted))) {
                return adjustment.fail(
                    wordgrid::beyondRange(reg.word, static_cast<double>(wanted) < wordgrid::lowestSettable));
            }
            whitebalance::Words next = adjustment.words();
            next[reg.word] = static_cast<std::uint16_t>(wanted);
            adjustment.setWords(next);
            moved = true;
        }
        // Nothing left to move, yet a level is not sure by its readings: read it again.
        if (!moved) {
            for (Level level : {Level::Gain, Level::Offset}) {
                if (adjustment.passes(level, adjustment.readHere(level))) continue;
                if (adjustment.spent()) return giveUp(adjustment);
                adjustment.measure(level);
            }
            if (confirm(adjustment)) return;
        }
    }
}
