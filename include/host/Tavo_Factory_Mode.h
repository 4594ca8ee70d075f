#pragma once

#include <cstdint>

#include "host/HxlTypes.h"
#include "host/Tavo.h"
#include "host/Tavo_Picture.h"
#include "host/TavoHostExport.h"

// The host's factory-mode service.
class TAVO_HOST_API Tavo_Factory_Mode : public Tavo {
public:
    Tavo_Factory_Mode();
    ~Tavo_Factory_Mode() override;

    // The six white-balance words of a colour temperature for a source.
    unsigned char GetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp, std::uint16_t* word0,
                                    std::uint16_t* word1, std::uint16_t* word2, std::uint16_t* word3,
                                    std::uint16_t* word4, std::uint16_t* word5,
                                    HXL_INPUT_SOURCE_TYPE source);
    unsigned char SetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp, std::uint16_t word0,
                                    std::uint16_t word1, std::uint16_t word2, std::uint16_t word3,
                                    std::uint16_t word4, std::uint16_t word5,
                                    HXL_INPUT_SOURCE_TYPE source);
};
