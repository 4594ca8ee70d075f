/*
 * Steers the white to its target one word at a time, going round the four registers until both
 * levels are confirmed, the readings are spent or a word would leave its range. The session
 * carries the words and the latest reading of each level from step to step. For each register the
 * loop takes a reading if its level has none, learns the register's effect from one trial change,
 * then moves the word by the remaining error divided by that rate.
 */
#include "RegisterCalibrator.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace {

using Level = CalibrationReading::Level;

// Moves start from a multiple of this: the integer division drops the remainder, so 1003 counts as
// 1000.
constexpr int wordStep = 8;

struct Register {
    unsigned word;
    Level level;
    bool y;           // the coordinate it steers: y, else x
    int trialChange;  // large enough to show above the meter's scatter at its level
};

// A gain's two direct-set steps move the white by several times the meter's scatter;
// an offset's eight move the dim grey by about as much.
constexpr std::array<Register, 4> registers = {{
    {whitebalance::RedGain, Level::Gain, false, 2 * wordStep},
    {whitebalance::BlueGain, Level::Gain, true, 2 * wordStep},
    {whitebalance::RedOffset, Level::Offset, false, 8 * wordStep},
    {whitebalance::BlueOffset, Level::Offset, true, 8 * wordStep},
}};

double coordinate(const whitebalance::Chromaticity& xy, bool y) { return y ? xy.y : xy.x; }

}  // namespace

void RegisterCalibrator::adjust(Session& session) {
    // One rate per register, in coordinate change per unit of the word. It stays empty until the
    // register's trial and is then kept for the whole call, so each register costs at most one
    // trial.
    std::array<std::optional<double>, registers.size()> rates;
    const whitebalance::Chromaticity& target = session.temperature.target;
    while (true) {
        bool moved = false;
        for (std::size_t r = 0; r < registers.size(); ++r) {
            const Register& reg = registers[r];
            const unsigned slot = reg.level == Level::Gain ? 0 : 1;
            // Asked before measuring, so that no reading is spent once both levels pass, and again
            // below because a new reading may settle it.
            if (confirm(session)) return;
            if (!session.current[slot]) {
                if (spent(session)) return failSpent(session);
                measure(session, reg.level);
            }
            if (confirm(session)) return;
            if (within(session, *session.current[slot])) continue;
            if (!rates[r]) {
                if (spent(session)) return failSpent(session);
                const double before = coordinate(session.current[slot]->xy, reg.y);
                whitebalance::Words trial = session.words;
                trial[reg.word] =
                    static_cast<std::uint16_t>(trial[reg.word] / wordStep * wordStep + reg.trialChange);
                // Rounding down makes the real change smaller than trialChange when the word is
                // off the grid: 1003 goes to 1000 and then 1016, a change of 13, not 16. Dividing
                // by 16 would understate the rate.
                const int change = trial[reg.word] - session.words[reg.word];
                setWords(session, trial);
                rates[r] = (coordinate(measure(session, reg.level).xy, reg.y) - before) / change;
            }
            const double miss = coordinate(target, reg.y) - coordinate(session.current[slot]->xy, reg.y);
            // A miss of -0.004 at 0.0001 per unit is -40 units, or -5 steps; a miss under half a
            // step rounds to 0. A zero rate would make the division meaningless, so the word then
            // stays put.
            const long steps = *rates[r] == 0 ? 0 : std::lround(miss / *rates[r] / wordStep);
            if (steps == 0) continue;
            // Signed and wide, so that a result below zero reaches the range check as it is: -16
            // narrowed to 16 bits first would look like 65520.
            const long wanted = long{session.words[reg.word] / wordStep} * wordStep + steps * wordStep;
            if (wanted < whitebalance::lowestWord || wanted > whitebalance::highestWord) {
                session.result.reason = std::string(whitebalance::wordNames[reg.word]) +
                                        " would have to go " +
                                        (wanted < whitebalance::lowestWord
                                             ? "below " + std::to_string(whitebalance::lowestWord)
                                             : "above " + std::to_string(whitebalance::highestWord));
                return;
            }
            whitebalance::Words next = session.words;
            next[reg.word] = static_cast<std::uint16_t>(wanted);
            setWords(session, next);
            moved = true;
        }
        // Nothing left to move, yet a level is not sure by its readings: read it again.
        if (!moved) {
            for (Level level : {Level::Gain, Level::Offset}) {
                if (sure(session, level)) continue;
                if (spent(session)) return failSpent(session);
                measure(session, level);
            }
            // The new readings may settle both levels; if not, the next round judges every
            // register by them.
            if (confirm(session)) return;
        }
    }
}
