#include "hostsim/FactoryModeSim.h"

#include "hostsim/DatabaseSim.h"
#include "hostsim/Journal.h"

namespace hostsim {

Tavo_Factory_Mode& defaultFactoryMode() {
    static Tavo_Factory_Mode instance;
    return instance;
}

}  // namespace hostsim

using hostsim::Journal;

Tavo_Factory_Mode::Tavo_Factory_Mode() = default;
Tavo_Factory_Mode::~Tavo_Factory_Mode() = default;

unsigned char Tavo_Factory_Mode::GetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp,
                                                   std::uint16_t* word0, std::uint16_t* word1,
                                                   std::uint16_t* word2, std::uint16_t* word3,
                                                   std::uint16_t* word4, std::uint16_t* word5,
                                                   HXL_INPUT_SOURCE_TYPE source) {
    Journal::call("GetWBGainOffsetEx", colorTemp, source);
    const auto& words = hostsim::whiteBalanceWords(colorTemp, source);
    *word0 = words.u16RedGain;
    *word1 = words.u16GreenGain;
    *word2 = words.u16BlueGain;
    *word3 = words.u16RedOffset;
    *word4 = words.u16GreenOffset;
    *word5 = words.u16BlueOffset;
    return 1;
}

unsigned char Tavo_Factory_Mode::SetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp,
                                                   std::uint16_t word0, std::uint16_t word1,
                                                   std::uint16_t word2, std::uint16_t word3,
                                                   std::uint16_t word4, std::uint16_t word5,
                                                   HXL_INPUT_SOURCE_TYPE source) {
    Journal::call("SetWBGainOffsetEx", colorTemp, word0, word1, word2, word3, word4, word5, source);
    hostsim::whiteBalanceWords(colorTemp, source) =
        HXL_PQL_COLOR_TEMPEX_DATA{word0, word1, word2, word3, word4, word5};
    return 1;
}
