#pragma once

#include <chrono>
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
//   repeatability  the meter's own figures (MeterRepeatability::text)
//                  -> NAME SHAPE XY100 XYBELOW Y100 YBELOW
//   anything else                                                    -> error TEXT
//
// X, Y and Z are CIE 1931 tristimulus values, Y in cd/m². The generator shows full
// white until told otherwise.
class PanelMeter {
public:
    // The meter's scatter, its generator seeded with meterSeed (a fixed seed without
    // one), so that a run repeats its readings. latency: the time every read takes;
    // none for the time a meter integrates for the field shown (readTime).
    PanelMeter(std::optional<std::uint64_t> panelSeed, MeterRepeatability repeatability,
               std::optional<std::uint64_t> meterSeed, std::optional<std::chrono::milliseconds> latency);

    std::string answer(std::string_view request);
    // Whether the request is a reading, the one that takes the meter's time.
    static bool isReading(std::string_view request);
    // How long a read of the field shown now takes: the latency, or without one the
    // integration time of a meter, 0.5 s at 100 cd/m² and above, 1.25 s longer for each
    // decade darker, at most 3 s (reached at 1 cd/m²).
    std::chrono::milliseconds readTime() const;

private:
    std::string showPattern(std::string_view level);

    ShownLight light_;
    MeterNoise noise_;
    std::optional<std::chrono::milliseconds> latency_;
    double level_ = 100;
};
