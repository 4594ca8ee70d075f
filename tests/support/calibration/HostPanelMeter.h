#pragma once

#include <cstdint>
#include <optional>

#include "Meter.h"
#include "MeterNoise.h"
#include "MeterRepeatability.h"
#include "PanelModel.h"

namespace stationtest {

// The station's meter and pattern generator in front of the stand-in's screen: the
// light is the panel's for the words the host stores for its current source and the
// colour temperature of that source's current picture mode, at its backlight, read
// with the meter's scatter (MeterRepeatability.h). By default the nominal panel without
// scatter, so a calibration's verdict is the panel's own.
class HostPanelMeter : public Meter, public PatternGenerator {
public:
    explicit HostPanelMeter(std::optional<std::uint64_t> panelSeed = std::nullopt,
                            const MeterRepeatability& meter = MeterRepeatability::ofSigma(0),
                            std::optional<std::uint64_t> meterSeed = std::nullopt);

    whitebalance::Xyz read() override;
    void show(double level) override { level_ = level; }

    // The light the set shows for a level on a source and colour temperature, from the
    // words the host stores for them, without the meter's scatter.
    whitebalance::Xyz truthAt(unsigned sourceChoice, unsigned temperatureChoice, double level) const;

    // The words the host stores for a source and colour temperature, as the console's
    // `source N` and `colour-temp N` choose them.
    static whitebalance::Words storedWords(unsigned sourceChoice, unsigned temperatureChoice);

private:
    PanelModel panel_;
    MeterNoise noise_;
    double level_ = 0;
};

}  // namespace stationtest
