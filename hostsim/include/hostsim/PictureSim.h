#pragma once

#include <optional>

#include "host/HxlTypes.h"

namespace hostsim {

// State of the stand-in picture service (the Tavo_Picture base of whatever object
// the host uses as its picture service). Start state: backlight 50, nothing applied.
struct PictureState {
    unsigned long backlight;
    // The words last applied with SetColorTemperatureEx.
    std::optional<HXL_PQL_COLOR_TEMPEX_DATA> appliedColorTemperature;
};

PictureState& picture();

}  // namespace hostsim
