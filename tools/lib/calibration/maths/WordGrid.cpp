/*
 * Tests, clamps and rounds words against the bounds and step of the settable grid, and words the
 * message for one beyond it.
 */
#include "WordGrid.h"

#include <algorithm>

namespace wordgrid {

bool settable(double word) { return word >= lowestSettable && word <= highestSettable; }

double clampToSettable(double word) { return std::clamp(word, lowestSettable, highestSettable); }

// Integer division drops the remainder, so a multiple of the step comes back unchanged.
std::uint16_t stored(std::uint16_t word) { return static_cast<std::uint16_t>(word / step * step); }

std::string beyondRange(unsigned word, bool below) {
    return std::string(whitebalance::wordNames[word]) + " would have to go " +
           (below ? "below " + std::to_string(whitebalance::lowestWord)
                  : "above " + std::to_string(whitebalance::highestWord));
}

}  // namespace wordgrid
