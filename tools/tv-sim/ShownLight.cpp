/*
 * Works out the light on the screen by following the host's state from the current source to its
 * picture mode, from there to the colour temperature, and on to the stored words that drive the
 * panel. Nothing is cached between calls, so the answer follows the state it is given.
 */
#include "ShownLight.h"

#include <iterator>

namespace {

constexpr whitebalance::Words nominalWords = {whitebalance::nominalWord, whitebalance::nominalWord,
                                              whitebalance::nominalWord, whitebalance::nominalWord,
                                              whitebalance::nominalWord, whitebalance::nominalWord};

whitebalance::Words wordsOf(const HXL_PQL_COLOR_TEMPEX_DATA& stored) {
    return {stored.u16RedGain,   stored.u16GreenGain,   stored.u16BlueGain,
            stored.u16RedOffset, stored.u16GreenOffset, stored.u16BlueOffset};
}

}  // namespace

ShownLight::ShownLight(std::optional<std::uint64_t> panelSeed) : panel_(panelSeed) {}

whitebalance::Xyz ShownLight::at(const PanelField& field) const { return at(field, hostsim::hostState()); }

whitebalance::Xyz ShownLight::at(const PanelField& field, const hostsim::HostState& state) const {
    const auto backlight = static_cast<double>(state.backlight);
    const auto black = [&] { return panel_.light(0, nominalWords, backlight); };
    const auto source = static_cast<std::size_t>(state.currentSource);
    // The source is checked before it indexes pictureModes, and the mode below before it indexes
    // astMode; a source equal to the size is already outside.
    if (state.currentSource < 0 || source >= state.pictureModes.size()) return black();
    const ST_PICTURE_MODE_SETTING& record = state.pictureModes[source];
    if (record.u32CurrentMode >= std::size(record.astMode)) return black();
    const auto colourTemperature =
        static_cast<std::int32_t>(record.astMode[record.u32CurrentMode].eColorTemp);
    // The key is the colour temperature first, then the source. A pair without an entry gets the
    // nominal words.
    const auto stored = state.whiteBalance.find({colourTemperature, state.currentSource});
    const whitebalance::Words words =
        stored == state.whiteBalance.end() ? nominalWords : wordsOf(stored->second);
    return panel_.light(field.channelLevels(), words, backlight);
}
