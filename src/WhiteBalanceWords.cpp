/*
 * Moves six white-balance words between a record and the factory-mode service, and gives access to
 * one word by number through a table of member pointers.
 */
#include "WhiteBalanceWords.h"

#include "FactoryProtocol.h"

namespace whitebalancewords {
namespace {

// Gains come first, then offsets, each in red, green, blue order: index 1 is the green gain and
// index 5 the blue offset.
constexpr std::uint16_t HXL_PQL_COLOR_TEMPEX_DATA::*fields[factoryprotocol::whiteBalanceWords] = {
    &HXL_PQL_COLOR_TEMPEX_DATA::u16RedGain,     &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenGain,
    &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueGain,    &HXL_PQL_COLOR_TEMPEX_DATA::u16RedOffset,
    &HXL_PQL_COLOR_TEMPEX_DATA::u16GreenOffset, &HXL_PQL_COLOR_TEMPEX_DATA::u16BlueOffset,
};

}  // namespace

// Returns a reference into the caller's record, so assigning to it changes the record. The index
// is not checked and must be below 6.
std::uint16_t& word(HXL_PQL_COLOR_TEMPEX_DATA& words, unsigned index) { return words.*fields[index]; }

void load(Tavo_Factory_Mode& factoryMode, Tavo_Picture::COLOR_TEMPERATURE colorTemp,
          HXL_PQL_COLOR_TEMPEX_DATA& words, HXL_INPUT_SOURCE_TYPE from) {
    factoryMode.GetWBGainOffsetEx(colorTemp, &words.u16RedGain, &words.u16GreenGain, &words.u16BlueGain,
                                  &words.u16RedOffset, &words.u16GreenOffset, &words.u16BlueOffset, from);
}

void store(Tavo_Factory_Mode& factoryMode, Tavo_Picture::COLOR_TEMPERATURE colorTemp,
           const HXL_PQL_COLOR_TEMPEX_DATA& words, HXL_INPUT_SOURCE_TYPE to) {
    factoryMode.SetWBGainOffsetEx(colorTemp, words.u16RedGain, words.u16GreenGain, words.u16BlueGain,
                                  words.u16RedOffset, words.u16GreenOffset, words.u16BlueOffset, to);
}

}  // namespace whitebalancewords
