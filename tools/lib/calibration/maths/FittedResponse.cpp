/*
 * Models a panel as three power-law channels over a black level and predicts the u′v′ of its white
 * and grey from six words. A fit splits measured light into channel luminances through the
 * primaries, then solves each channel's gamma and strength against its drive. Predictions run the
 * same path forwards: words to drive, drive to luminance, luminances to XYZ and u′v′. A fit has to
 * succeed before a prediction means anything.
 */
#include "FittedResponse.h"

#include <algorithm>
#include <cmath>

#include "Colour.h"
#include "LinearSolve.h"

using whitebalance::Xyz;

WordValues valuesOf(const whitebalance::Words& words) {
    WordValues values{};
    std::copy(words.begin(), words.end(), values.begin());
    return values;
}

FittedResponse::FittedResponse(double gainLevel, double offsetLevel) : levels_{gainLevel, offsetLevel} {
    const std::array<std::array<double, 2>, 3> primaries = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto [x, y] = primaries[c];
        // Each primary is scaled to Y = 1, so the coefficients solved for in channelsOf are
        // luminances as they stand.
        primaries_[c] = {x / y, 1, (1 - x - y) / y};
    }
}

bool FittedResponse::channelsOf(const Xyz& light, std::array<double, 3>& luminances) const {
    // The array carries XYZ in as the right-hand side and is overwritten with the solution.
    luminances = {light.X, light.Y, light.Z};
    std::array<std::array<double, 3>, 3> a{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t row = 0; row < 3; ++row) a[row][c] = primaries_[c][row];
    }
    return solveLinear(a, luminances);
}

bool FittedResponse::fit(const whitebalance::Words& words, const Xyz& white, const Xyz& grey) {
    return fit(words, white, words, grey);
}

bool FittedResponse::fit(const whitebalance::Words& whiteWords, const Xyz& white,
                         const whitebalance::Words& greyWords, const Xyz& grey) {
    const WordValues bright = valuesOf(whiteWords);
    const WordValues dim = valuesOf(greyWords);
    std::array<double, 3> high{};
    std::array<double, 3> low{};
    if (!channelsOf(white, high) || !channelsOf(grey, low)) return false;
    for (std::size_t c = 0; c < 3; ++c) {
        const double highDrive = linearDrive(levels_[0], bright, c);
        const double lowDrive = linearDrive(levels_[1], dim, c);
        // Both logarithms below need a ratio above 1 of positive numbers; written as a negated
        // conjunction, the test also turns away NaN.
        if (!(high[c] > low[c] && low[c] > 0 && highDrive > lowDrive && lowDrive > 0)) return false;
        // With drives 0.8 and 0.2 and luminances 16 and 1, gamma is log 16 / log 4 = 2 and the
        // strength 16 / 0.64 = 25. The strength is tied to the white, so what a clamped gamma
        // misses at the grey falls to the black level.
        gamma_[c] = std::clamp(std::log(high[c] / low[c]) / std::log(highDrive / lowDrive), lowestGamma,
                               highestGamma);
        strength_[c] = high[c] / std::pow(highDrive, gamma_[c]);
        if (!std::isfinite(strength_[c])) return false;
    }
    // light() adds the black level, so an earlier fit's value must be cleared before the channels'
    // own share of the grey is computed.
    black_ = {0, 0, 0};
    const Xyz shown = light(levels_[1], dim);
    black_ = {grey.X - shown.X, grey.Y - shown.Y, grey.Z - shown.Z};
    return true;
}

bool FittedResponse::fitGrey(const whitebalance::Words& words, const Xyz& grey, const PanelShape& shape) {
    const WordValues values = valuesOf(words);
    std::array<double, 3> low{};
    // The known black comes off first; left in, it would be counted as channel light and raise the
    // strengths.
    const Xyz lit{grey.X - shape.black.X, grey.Y - shape.black.Y, grey.Z - shape.black.Z};
    if (!channelsOf(lit, low)) return false;
    for (std::size_t c = 0; c < 3; ++c) {
        const double drive = linearDrive(levels_[1], values, c);
        if (!(low[c] > 0 && drive > 0 && shape.gamma[c] >= lowestGamma && shape.gamma[c] <= highestGamma))
            return false;
        gamma_[c] = shape.gamma[c];
        strength_[c] = low[c] / std::pow(drive, gamma_[c]);
        if (!std::isfinite(strength_[c])) return false;
    }
    black_ = shape.black;
    return true;
}

Response FittedResponse::response(const WordValues& words) const {
    const colour::Uv white = colour::uvPrimeOfLight(light(levels_[0], words));
    const colour::Uv grey = colour::uvPrimeOfLight(light(levels_[1], words));
    return {white.u, white.v, grey.u, grey.v};
}

// Rows 0 and 1 belong to the gain level, 2 and 3 to the offset level. A gain unit weighs in
// proportion to the level, an offset unit the same at both.
double FittedResponse::driveScale(unsigned row, unsigned word) const {
    return word < whitebalance::RedOffset ? levels_[row / 2] / 100 / whitebalance::nominalWord : offsetScale;
}

// At level 50 with gain 1024 and offset 1088 the drive is 0.5 + 64 / 16384 = 0.5039. It may come
// out negative; the fits rely on seeing that to refuse the words.
double FittedResponse::linearDrive(double level, const WordValues& words, std::size_t c) {
    return level / 100 * words[whitebalance::RedGain + c] / whitebalance::nominalWord +
           offsetScale * (words[whitebalance::RedOffset + c] - whitebalance::nominalWord);
}

double FittedResponse::drive(double level, const WordValues& words, std::size_t c) const {
    // A negative base with a fractional exponent would give NaN, so a channel driven below zero
    // counts as dark.
    return std::pow(std::max(linearDrive(level, words, c), 0.0), gamma_[c]);
}

Xyz FittedResponse::light(double level, const WordValues& words) const {
    Xyz sum = black_;
    for (std::size_t c = 0; c < 3; ++c) {
        const double luminance = strength_[c] * drive(level, words, c);
        sum.X += luminance * primaries_[c][0];
        sum.Y += luminance * primaries_[c][1];
        sum.Z += luminance * primaries_[c][2];
    }
    return sum;
}
