#pragma once

#include <cstdint>

#include "host/HxlTypes.h"
#include "host/Tavo_Factory_Mode.h"
#include "host/Tavo_Picture.h"

// The six white-balance words of a colour temperature, always in the order of the six
// word parameters of the factory-mode service's GetWBGainOffsetEx/SetWBGainOffsetEx.
namespace whitebalancewords {

// Word `index` (0..5) of the set.
std::uint16_t& word(HXL_PQL_COLOR_TEMPEX_DATA& words, unsigned index);

void load(Tavo_Factory_Mode& factoryMode, Tavo_Picture::COLOR_TEMPERATURE colorTemp,
          HXL_PQL_COLOR_TEMPEX_DATA& words, HXL_INPUT_SOURCE_TYPE from);
void store(Tavo_Factory_Mode& factoryMode, Tavo_Picture::COLOR_TEMPERATURE colorTemp,
           const HXL_PQL_COLOR_TEMPEX_DATA& words, HXL_INPUT_SOURCE_TYPE to);

}  // namespace whitebalancewords
