/*
 * Simulates a panel's light. Construction solves for the channel peaks that give the nominal
 * white, then varies primaries, peaks and gammas if there is a seed. Computing the light
 * afterwards reads this state without changing it: each channel's level and words become a drive,
 * the drive a luminance, and the three are summed over the black light and scaled by the
 * backlight.
 */
#include "PanelModel.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using whitebalance::Chromaticity;
using whitebalance::Xyz;

constexpr Chromaticity nativeWhite{0.272, 0.280};
constexpr double nativeLuminance = 800;
constexpr Chromaticity blackTint{0.25, 0.24};
constexpr double blackLuminance = 0.5;
constexpr double nominalGamma = 2.2;
constexpr double highestDrive = 2;

Xyz fromChromaticity(const Chromaticity& xy, double luminance) {
    // y must not be zero. Red at 0.64, 0.33 and unit luminance gives X = 1.939 and Z = 0.03 / 0.33
    // = 0.091.
    return {xy.x / xy.y * luminance, luminance, (1 - xy.x - xy.y) / xy.y * luminance};
}

// The three colours are the columns of the matrix.
double determinant(const Xyz& a, const Xyz& b, const Xyz& c) {
    return a.X * (b.Y * c.Z - b.Z * c.Y) - b.X * (a.Y * c.Z - a.Z * c.Y) + c.X * (a.Y * b.Z - a.Z * b.Y);
}

// The luminance of each nominal primary that adds up to the native white (with the
// black field's light), by Cramer's rule.
std::array<double, 3> nominalPeaks() {
    const Xyz black = fromChromaticity(blackTint, blackLuminance);
    const Xyz white = fromChromaticity(nativeWhite, nativeLuminance);
    // The black light comes off first because light() adds it back to every field. The primaries
    // have unit luminance, so the solved weights are peaks in cd/m² and sum to 800 - 0.5 = 799.5.
    const Xyz wanted{white.X - black.X, white.Y - black.Y, white.Z - black.Z};
    const Xyz r = fromChromaticity(PanelModel::nominalPrimaries[0], 1);
    const Xyz g = fromChromaticity(PanelModel::nominalPrimaries[1], 1);
    const Xyz b = fromChromaticity(PanelModel::nominalPrimaries[2], 1);
    const double whole = determinant(r, g, b);
    return {determinant(wanted, g, b) / whole, determinant(r, wanted, b) / whole,
            determinant(r, g, wanted) / whole};
}

// Uniform on [-1, 1] from the generator's raw 64 bits: the same on every platform.
double spread(std::mt19937_64& random) {
    const double unit = static_cast<double>(random() >> 11) * 0x1.0p-53;
    return 2 * unit - 1;
}

}  // namespace

PanelModel::PanelModel(std::optional<std::uint64_t> seed)
    : black_(fromChromaticity(blackTint, blackLuminance)) {
    const std::array<double, 3> peaks = nominalPeaks();
    std::mt19937_64 random(seed.value_or(0));
    // A seed of 0 still makes a varied panel; the nominal one comes from having no seed. The three
    // channels share this draw, and each adds its own smaller one below.
    const double panelGamma = seed ? nominalGamma + 0.15 * spread(random) : nominalGamma;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Chromaticity primary = PanelModel::nominalPrimaries[c];
        Channel& channel = channels_[c];
        channel.peak = peaks[c];
        channel.gamma = panelGamma;
        if (seed) {
            // The draws run x, y, peak, gamma for each channel in turn. Another order would turn
            // every seed into a different panel.
            primary.x += primarySpread * spread(random);
            primary.y += primarySpread * spread(random);
            channel.peak *= 1 + 0.10 * spread(random);
            channel.gamma += 0.03 * spread(random);
        }
        channel.primary = fromChromaticity(primary, 1);
        primaries_[c] = primary;
    }
}

Xyz PanelModel::light(double level, const whitebalance::Words& words, double backlight) const {
    return light({level, level, level}, words, backlight);
}

Xyz PanelModel::light(const std::array<double, 3>& levels, const whitebalance::Words& words,
                      double backlight) const {
    Xyz sum = black_;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        // Indexing by c relies on the red, green and blue words being adjacent, in that order. The
        // double divisor avoids an integer division.
        const double gain = words[whitebalance::RedGain + c] / double{whitebalance::nominalWord};
        const double offset =
            offsetScale * (words[whitebalance::RedOffset + c] - double{whitebalance::nominalWord});
        // The lower limit matters for pow, which gives NaN for a negative base with a fractional
        // exponent. A 20 % level with unit gain and an offset word of 1324 drives 0.2 + 300 /
        // 16384 = 0.218.
        const double drive = std::clamp(levels[c] / 100 * gain + offset, 0.0, highestDrive);
        const Channel& channel = channels_[c];
        // At a drive of 1 the power is 1 for any gamma, so gamma leaves full white at nominal
        // words unchanged.
        const double luminance = channel.peak * std::pow(drive, channel.gamma);
        sum.X += luminance * channel.primary.X;
        sum.Y += luminance * channel.primary.Y;
        sum.Z += luminance * channel.primary.Z;
    }
    // Scaling comes after the sum, so the black light dims as well: 0.5 cd/m² becomes 0.25 at
    // backlight 50.
    const double scale = backlight / 100;
    return {sum.X * scale, sum.Y * scale, sum.Z * scale};
}
