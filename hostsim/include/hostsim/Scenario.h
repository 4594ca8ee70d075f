#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "hostsim/HostSim.h"

namespace hostsim {

// The host state a test starts from, as a chain of named settings on top of the
// stand-in's start state, then build():
//
//   const auto world = hostsim::Scenario()
//                          .currentSource(23)
//                          .pictureMode(23, 1)
//                          .colourTemperature(23, 1, 2)
//                          .words(2, 23, {1000, 1010, 1020, 0, 0, 0})
//                          .backlight(50)
//                          .noDatabase()
//                          .build();
//
// The settings are applied in the order given when build() makes the world; the world
// guard puts the host back into its start state when it goes. The values are taken as
// they are, out-of-range ones included (a corrupted record is a scenario too); only a
// place the state has no room for (a source or a mode beyond its table) throws
// std::out_of_range, from build().
class Scenario {
public:
    using Words = std::array<std::uint16_t, 6>;  // red, green, blue gain; red, green, blue offset

    Scenario& currentSource(std::int32_t source);
    // Exactly these sources exist in the input-source table.
    Scenario& sources(std::initializer_list<int> existing);
    // The current picture-mode index in the source's record.
    Scenario& pictureMode(std::int32_t source, std::uint32_t mode);
    // The colour temperature of one picture mode of a source's record.
    Scenario& colourTemperature(std::int32_t source, std::uint32_t mode, std::uint32_t colorTemp);
    // The stored white-balance words of a colour temperature on a source.
    Scenario& words(std::int32_t colorTemp, std::int32_t source, const Words& words);
    // The picture service's backlight level.
    Scenario& backlight(unsigned long level);
    // The backlight byte of every picture mode of every source's record.
    Scenario& modeBacklights(std::uint8_t level);
    // The host hands out no system database, or one that is not the DVB customer's.
    Scenario& noDatabase();
    Scenario& plainDatabase();
    Scenario& noFactoryMode();
    Scenario& noNetwork();
    Scenario& noPicture();

    HostSim build() const;
    // Applies the settings to the world that exists now, such as a fixture's, on top of
    // what it already holds.
    void apply() const;

private:
    std::vector<std::function<void()>> settings_;
};

}  // namespace hostsim
