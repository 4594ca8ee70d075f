#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// What the white-balance tools share: light as a meter reports it, its chromaticity,
// and the six white-balance words of one colour temperature as the set stores them.
namespace whitebalance {

// CIE 1931 XYZ; Y in cd/m².
struct Xyz {
    double X = 0;
    double Y = 0;
    double Z = 0;
};

// CIE 1931 x, y.
struct Chromaticity {
    double x = 0;
    double y = 0;
};

// The six words in the set's order: red, green and blue gain, then red, green and blue
// offset. The factory console's direct set takes a word by this index.
using Words = std::array<std::uint16_t, 6>;
inline constexpr std::array<std::string_view, 6> wordNames = {"red gain",   "green gain",   "blue gain",
                                                              "red offset", "green offset", "blue offset"};
enum Word : unsigned { RedGain, GreenGain, BlueGain, RedOffset, GreenOffset, BlueOffset };

// Words the set may hold: the relative steps clamp to these bounds, and a calibration
// that needs a word outside them has failed.
inline constexpr std::uint16_t lowestWord = 30;
inline constexpr std::uint16_t highestWord = 2017;
// Unit gain and no offset.
inline constexpr std::uint16_t nominalWord = 1024;

}  // namespace whitebalance
