#pragma once

#include <array>
#include <cstddef>

#include "PanelShape.h"
#include "WhiteBalanceTypes.h"

// Words as the model method moves them, between the direct set's steps.
using WordValues = std::array<double, 6>;
// u′, v′ of the white at the gain level, then of the grey at the offset level.
using Response = std::array<double, 4>;

WordValues valuesOf(const whitebalance::Words& words);

// What the model method assumes of every panel: Rec. 709 primaries, a drive of level x
// gain/1024 + (offset - 1024)/16384 per channel, a power law and a black level. Each
// channel's strength and gamma are the panel's own: each of the first white and grey
// readings is taken apart into the three channels' luminances by the primaries, and
// the two levels of a channel give its gamma and strength; the black level is what the
// grey shows beyond that, so the response starts out showing the grey exactly.
class FittedResponse {
public:
    FittedResponse(double gainLevel, double offsetLevel);

    // False when the readings fit no panel of this kind (a channel without light).
    bool fit(const whitebalance::Words& words, const whitebalance::Xyz& white, const whitebalance::Xyz& grey);
    // The same with the two levels read at different words.
    bool fit(const whitebalance::Words& whiteWords, const whitebalance::Xyz& white,
             const whitebalance::Words& greyWords, const whitebalance::Xyz& grey);
    // The strengths from one reading of the grey, the gammas and the black level taken
    // from a shape learnt on other panels: a guess of the white until it is read.
    bool fitGrey(const whitebalance::Words& words, const whitebalance::Xyz& grey, const PanelShape& shape);

    PanelShape shape() const { return {gamma_, black_}; }

    Response response(const WordValues& words) const;

    // How far a word's unit moves a channel's drive at the level of a response row.
    double driveScale(unsigned row, unsigned word) const;

private:
    // Beyond these the readings are not of a display's channel.
    static constexpr double lowestGamma = 1.5;
    static constexpr double highestGamma = 3.2;
    static constexpr double offsetScale = 1.0 / 16384;

    // Each channel's luminance in a light, by the primaries; false for no solution.
    bool channelsOf(const whitebalance::Xyz& light, std::array<double, 3>& luminances) const;
    static double linearDrive(double level, const WordValues& words, std::size_t c);
    double drive(double level, const WordValues& words, std::size_t c) const;
    whitebalance::Xyz light(double level, const WordValues& words) const;

    std::array<double, 2> levels_;
    std::array<std::array<double, 3>, 3> primaries_{};
    std::array<double, 3> strength_{};
    std::array<double, 3> gamma_{};
    whitebalance::Xyz black_;
};
