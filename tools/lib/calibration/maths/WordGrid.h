#pragma once

#include <cstdint>
#include <string>

#include "FactoryProtocol.h"
#include "WhiteBalanceTypes.h"

// The words the calibration can set: the direct set stores a level byte times
// factoryprotocol::directSetUnit, and the set holds words within
// whitebalance::lowestWord..highestWord, so the settable words are the multiples of
// the unit within that range.
namespace wordgrid {

inline constexpr int step = static_cast<int>(factoryprotocol::directSetUnit);
inline constexpr double lowestSettable = (whitebalance::lowestWord + step - 1) / step * step;
inline constexpr double highestSettable = whitebalance::highestWord / step * step;

bool settable(double word);
double clampToSettable(double word);

// The word rounded down to the grid: the value a direct set of it sends, and so the
// word the set then holds. (The station's command table checks the value's range
// before it makes the level byte.)
std::uint16_t stored(std::uint16_t word);

// Why a calibration failed that needs the word beyond the set's range.
std::string beyondRange(unsigned word, bool below);

}  // namespace wordgrid
