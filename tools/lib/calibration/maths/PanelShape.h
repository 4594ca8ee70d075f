#pragma once

#include <array>

#include "WhiteBalanceTypes.h"

// What a fit of the response tells of a panel beyond its channels' strengths: each
// channel's gamma and the black level (FittedResponse.h). Panels of one model share it
// closely, so that one reading of a level and the line's shape predict the other level.
struct PanelShape {
    std::array<double, 3> gamma{};
    whitebalance::Xyz black;
};
