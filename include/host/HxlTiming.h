#pragma once

#include <cstdint>

// Output timings of the panel (32-bit enumeration). Timing 0 stands for the panel as
// a whole; each other value has a panel file of its own.
enum EN_HXL_TIMING : std::int32_t {
    E_HXL_TIMING_PANEL = 0,
    E_HXL_TIMING_FHD_50 = 1,
    E_HXL_TIMING_FHD_60 = 2,
    E_HXL_TIMING_UHD_50 = 3,
    E_HXL_TIMING_UHD_60 = 4,
    E_HXL_TIMING_NUM,
};
static_assert(sizeof(EN_HXL_TIMING) == 4);
