#pragma once

#include <cstdint>

// Input sources of the host (32-bit enumeration). The customer layer passes the
// numeric values through unchanged.
enum HXL_INPUT_SOURCE_TYPE : std::int32_t {
    HXL_INPUT_SOURCE_NUM = 45,
};

// The six 16-bit white-balance words of one colour temperature, in the order of the
// six word parameters of Tavo_Factory_Mode::GetWBGainOffsetEx/SetWBGainOffsetEx.
struct HXL_PQL_COLOR_TEMPEX_DATA {
    std::uint16_t u16RedGain;
    std::uint16_t u16GreenGain;
    std::uint16_t u16BlueGain;
    std::uint16_t u16RedOffset;
    std::uint16_t u16GreenOffset;
    std::uint16_t u16BlueOffset;
};
static_assert(sizeof(HXL_PQL_COLOR_TEMPEX_DATA) == 12);
static_assert(sizeof(HXL_INPUT_SOURCE_TYPE) == 4);
