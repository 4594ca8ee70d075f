#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "ConsoleThread.h"
#include "Meter.h"
#include "MeterNoise.h"
#include "PanelModel.h"
#include "PtyLine.h"
#include "Tavo_Picture_Customer.h"
#include "TempFolder.h"
#include "hostsim/HostSim.h"

// A set in the test's own process for the station suites: the console's loop on the
// stand-in host, on a pseudo-terminal at the console's device path, and a second
// pseudo-terminal whose terminal end the station opens, with a thread relaying bytes
// between the two lines' other ends, as the simulator's virtual line does. The set
// starts locked, as after power-on. Stops the relay and the loop when it goes.
namespace stationtest {

class ConsoleSet {
public:
    ConsoleSet();
    ~ConsoleSet();
    ConsoleSet(const ConsoleSet&) = delete;
    ConsoleSet& operator=(const ConsoleSet&) = delete;

    // What the station opens.
    const std::string& port() const { return stationLine_.devicePath(); }
    const std::string& folder() const { return folder_.path(); }

private:
    void relay();

    hostsim::HostSim host_;
    Tavo_Picture_Customer picture_;
    tavotest::TempFolder folder_;
    tavotest::PtyLine consoleLine_;
    tavotest::PtyLine stationLine_;
    std::optional<tavotest::ConsoleThread> loop_;
    int stopPipe_[2] = {-1, -1};
    std::thread relay_;
};

// The station's meter and pattern generator in front of the stand-in's screen: the
// light is the panel's for the words the host stores for its current source and the
// colour temperature of that source's current picture mode, at its backlight, read
// with the meter's scatter. By default the nominal panel without scatter, so a
// calibration's verdict is the panel's own.
class HostPanelMeter : public Meter, public PatternGenerator {
public:
    explicit HostPanelMeter(std::optional<std::uint64_t> panelSeed = std::nullopt, double meterNoise = 0,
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
