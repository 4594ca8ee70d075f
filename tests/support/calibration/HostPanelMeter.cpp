/*
 * Turns the simulated host's stored state into light readings, so that a calibration sees the
 * effect of what it wrote to that host. A reading takes a fresh copy of the host state, looks up
 * the six white-balance words for one source and colour temperature, passes them with the level
 * and backlight to the panel model, and adds the meter's scatter. read() follows the host's own
 * current selection, while truthAt() and storedWords() take console choices and translate them to
 * host values first.
 */
#include "HostPanelMeter.h"

#include <array>

#include "hostsim/HostState.h"

namespace stationtest {
namespace {

// The console's input-source values and colour-temperature values behind the choices.
constexpr std::array<std::int32_t, 4> sourceValues = {2, 16, 0, 23};
// Choice 0 is host value 1, choice 1 is 2 and choice 2 is 0, so a choice must not be used as a key
// directly.
constexpr std::array<std::int32_t, 3> temperatureValues = {1, 2, 0};

// The key is temperature first, then source. A pair the host has stored nothing for gives six
// nominal words, so an untouched host shows an uncalibrated panel.
whitebalance::Words wordsOf(const hostsim::HostState& state, std::int32_t temperature, std::int32_t source) {
    const auto found = state.whiteBalance.find({temperature, source});
    whitebalance::Words words{};
    words.fill(whitebalance::nominalWord);
    if (found == state.whiteBalance.end()) return words;
    const auto& stored = found->second;
    return {stored.u16RedGain,   stored.u16GreenGain,   stored.u16BlueGain,
            stored.u16RedOffset, stored.u16GreenOffset, stored.u16BlueOffset};
}

}  // namespace

HostPanelMeter::HostPanelMeter(std::optional<std::uint64_t> panelSeed, const MeterRepeatability& meter,
                               std::optional<std::uint64_t> meterSeed)
    : panel_(panelSeed), noise_(meter, meterSeed) {}

// The current source is already a host value and serves both as index and as key, without
// sourceValues. The level is the one last given to show(), 0 before that.
whitebalance::Xyz HostPanelMeter::read() {
    const hostsim::HostState state = hostsim::hostState();
    const auto source = static_cast<std::size_t>(state.currentSource);
    const auto& record = state.pictureModes.at(source);
    const auto temperature = static_cast<std::int32_t>(record.astMode[record.u32CurrentMode].eColorTemp);
    return noise_.read(panel_.light(level_, wordsOf(state, temperature, static_cast<std::int32_t>(source)),
                                    static_cast<double>(state.backlight)));
}

whitebalance::Xyz HostPanelMeter::truthAt(unsigned sourceChoice, unsigned temperatureChoice,
                                          double level) const {
    // Source choice 3 with temperature choice 0, for example, looks up the key {1, 23}. The host's
    // selection plays no part, but its present backlight does.
    const hostsim::HostState state = hostsim::hostState();
    return panel_.light(
        level, wordsOf(state, temperatureValues.at(temperatureChoice), sourceValues.at(sourceChoice)),
        static_cast<double>(state.backlight));
}

whitebalance::Words HostPanelMeter::storedWords(unsigned sourceChoice, unsigned temperatureChoice) {
    return wordsOf(hostsim::hostState(), temperatureValues.at(temperatureChoice),
                   sourceValues.at(sourceChoice));
}

}  // namespace stationtest
