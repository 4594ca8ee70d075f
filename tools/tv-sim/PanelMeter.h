#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ColourMatrix.h"
#include "MeterDrift.h"
#include "MeterNoise.h"
#include "MeterReadTime.h"
#include "MeterResponse.h"
#include "PanelField.h"
#include "ShownLight.h"

// The station's equipment in front of the simulated set: a pattern generator that
// puts a white or grey field, or a full red, green or blue one, on the screen and a
// colour meter that measures it. It answers one request with one line (without its
// line end):
//
//   pattern P   shows a field of P percent (0..100) of full white    -> ok
//   pattern red, pattern green, pattern blue: that primary alone at full level -> ok
//   read        one reading, as the meter reads the field           -> X Y Z
//   truth       the light on the screen, as it is                   -> X Y Z
//   repeatability  the meter's own figures (MeterRepeatability::text)
//                  -> NAME SHAPE XY100 XYBELOW Y100 YBELOW
//   serial      the meter's serial number                           -> SERIAL
//   anything else                                                    -> error TEXT
//
// A reading is the true light through the meter's own response (MeterResponse: its
// matrix for this panel), moved by its drift (MeterDrift, by the reading's number)
// and scattered by its repeatability (MeterNoise). X, Y and Z are CIE 1931
// tristimulus values, Y in cd/m². The generator shows full white until told otherwise.
class PanelMeter {
public:
    struct Setup {
        std::optional<std::uint64_t> panelSeed;
        MeterRepeatability repeatability;
        // The scatter's generator seed (a fixed one without it), so that a run repeats
        // its readings.
        std::optional<std::uint64_t> scatterSeed;
        // The time every read takes; none for the class's read time.
        std::optional<std::chrono::milliseconds> latency;
        MeterReadTime classReadTime;
        // None: the meter reads the true light, without any error of its own.
        std::optional<MeterResponse> response;
        std::optional<MeterDrift> drift;
        std::string serial;
    };

    explicit PanelMeter(Setup setup);

    std::string answer(std::string_view request);
    // Whether the request is a reading, the one that takes the meter's time.
    static bool isReading(std::string_view request);
    // How long a read of the field shown now takes: the latency, or without one the
    // class's read time for the field's luminance (MeterReadTime).
    std::chrono::milliseconds readTime() const;

private:
    std::string showPattern(std::string_view field);
    whitebalance::Xyz reading();

    ShownLight light_;
    MeterNoise noise_;
    std::optional<std::chrono::milliseconds> latency_;
    MeterReadTime classReadTime_;
    std::optional<ColourMatrix> response_;
    std::optional<MeterDrift> drift_;
    std::string serial_;
    std::uint64_t readings_ = 0;
    PanelField field_;
};
