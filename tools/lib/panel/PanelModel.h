#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "WhiteBalanceTypes.h"

// The light a panel shows for a white or grey field, from the six white-balance words
// and the backlight. A plain physical model:
//
//   drive_c = P/100 x gain_c/1024 + k x (offset_c - 1024),   c = red, green, blue
//   drive_c clamped to [0, 2]   (the driver's headroom: the largest gain at full white
//                                stays inside it, so no word ever saturates)
//   XYZ     = backlight/100 x (sum_c peak_c x drive_c^gamma_c x primary_c + black)
//
// with P the field's level in percent of full white, k = 1/16384 (an offset of 300
// units moves the drive by 0.018: a tenth of a 20 % grey, a fortieth of an 80 % white),
// primary_c the channel's XYZ for unit luminance (primaries near Rec. 709: 0.64/0.33,
// 0.30/0.60, 0.15/0.06), peak_c the channel's luminance at full drive and black the
// light of a black field (0.5 cd/m² at backlight 100, slightly bluish: the backlight's
// leak and the flare). The peaks are chosen so that nominal words (1024: unit gain, no
// offset) show a cool native white, x 0.272 y 0.280, of 800 cd/m² at backlight 100:
// off every usual target, so a calibration has work to do. At the stand-in host's
// start backlight of 50 that is 400 cd/m² of full white, a 80 % white of about
// 245 cd/m² and a 20 % grey of about 12 cd/m², as a bright LCD television shows them.
//
// Each seed makes another panel of the same model: each primary moves by up to ±0.01
// in x and y, the panel's gamma (2.2) by up to ±0.15 and each channel's by a further
// ±0.03, each channel's peak by up to ±10 %. A panel is a pure function of its seed on
// every platform (the variations are uniform, drawn from std::mt19937_64's raw output
// by a fixed transform). Without a seed, the nominal panel.
class PanelModel {
public:
    explicit PanelModel(std::optional<std::uint64_t> seed = std::nullopt);

    // The light of a field of level percent (0..100) with these words and the
    // backlight (0..100).
    whitebalance::Xyz light(double level, const whitebalance::Words& words, double backlight = 100) const;
    // The same for a field of a level per channel (red, green, blue): a full red field
    // is {100, 0, 0}.
    whitebalance::Xyz light(const std::array<double, 3>& levels, const whitebalance::Words& words,
                            double backlight = 100) const;

    // The chromaticities of this panel's primaries, red, green and blue.
    const std::array<whitebalance::Chromaticity, 3>& primaries() const { return primaries_; }
    // Those of the nominal panel: Rec. 709's.
    static constexpr std::array<whitebalance::Chromaticity, 3> nominalPrimaries = {
        {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
    // How far each primary's x and y lie from nominal on some panel of the model.
    static constexpr double primarySpread = 0.01;

    // How far one offset unit moves a channel's drive.
    static constexpr double offsetScale = 1.0 / 16384;

private:
    struct Channel {
        whitebalance::Xyz primary;  // XYZ of unit luminance
        double peak = 0;            // cd/m² at full drive, backlight 100
        double gamma = 2.2;
    };

    std::array<Channel, 3> channels_;
    std::array<whitebalance::Chromaticity, 3> primaries_;
    whitebalance::Xyz black_;
};
