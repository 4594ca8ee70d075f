#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "MeterNoise.h"
#include "ShownLight.h"

// The station's equipment in front of the simulated set: a pattern generator that
// puts a white or grey field on the screen and a colour meter that measures it. It
// answers one request with one line (without its line end):
//
//   pattern P   shows a field of P percent (0..100) of full white    -> ok
//   read        one reading, with the meter's scatter               -> X Y Z
//   truth       the light on the screen, without the scatter        -> X Y Z
//   anything else                                                    -> error TEXT
//
// X, Y and Z are CIE 1931 tristimulus values, Y in cd/m². The generator shows full
// white until told otherwise.
class PanelMeter {
public:
    // The meter's scatter: sigma of x and y at 100 cd/m², its generator seeded with
    // meterSeed (a fixed seed without one), so that a run repeats its readings.
    PanelMeter(std::optional<std::uint64_t> panelSeed, double sigma, std::optional<std::uint64_t> meterSeed);

    std::string answer(std::string_view request);
    // Whether the request is a reading, the one that takes the meter's time.
    static bool isReading(std::string_view request);

private:
    std::string showPattern(std::string_view level);

    ShownLight light_;
    MeterNoise noise_;
    double level_ = 100;
};
