#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WhiteBalanceTypes.h"

// A meter that drifts, counted in readings so that a run shows the same drift at any
// speed: every reading after the first AFTER ones has its x and y moved, by DX and DY
// (a step) or by DX and DY more at each reading (a ramp: reading AFTER + k by k × DX,
// k × DY). The luminance stays as read. Given as
//   step:AFTER:DX:DY   or   ramp:AFTER:DX:DY
class MeterDrift {
public:
    enum class Shape { Step, Ramp };

    MeterDrift(Shape shape, std::uint64_t after, whitebalance::Chromaticity size)
        : shape_(shape), after_(after), size_(size) {}

    // None for anything but the forms above (DX, DY finite numbers).
    static std::optional<MeterDrift> parse(std::string_view text);
    static constexpr std::string_view syntax = "step:AFTER:DX:DY or ramp:AFTER:DX:DY";

    // How far reading number (1 the first) is moved in x and y.
    whitebalance::Chromaticity shiftAt(std::uint64_t reading) const;
    // A reading, as the drifted meter gives it.
    whitebalance::Xyz apply(const whitebalance::Xyz& reading, std::uint64_t number) const;

private:
    Shape shape_;
    std::uint64_t after_;
    whitebalance::Chromaticity size_;
};
