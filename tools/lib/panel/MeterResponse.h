#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ColourMatrix.h"
#include "WhiteBalanceTypes.h"

// A meter's own systematic error, as a line's meters each have one against the plant's
// reference: a reading is M · XYZ of the true light, with
//
//   M = I + E + F(Δp)
//
// E a fixed matrix of the meter, F linear in the panel's primaries' offsets Δp from
// nominal (a filter that matches the eye's functions only approximately errs by each
// primary's spectrum, so its error moves as the primaries do). Both are drawn from the
// meter's seed, their size from its class's figures:
//   - E: on the nominal panel (nominal words) the meter reads its white off in x and in
//     y by a draw uniform within ±white, and each full primary field within
//     ±primaries. E is made so (ColourMatrix::fourColour from the nominal fields to the
//     drawn readings), so each colour's error is exactly its draw there.
//   - F: six fixed matrices, one per primary and axis (x, y), weighted by that
//     primary's offset; scaled so that the worst panel at the edge of the model's
//     spread (every offset ±PanelModel::primarySpread) moves the white's error in x or
//     in y by a quarter of the class's white figure (to first order, which is exact
//     far below the readings' scatter), and no panel within the spread by more.
// A matrix made on one panel therefore leaves a small error on another, as on a line.
class MeterResponse {
public:
    // The largest chromaticity error, in x and in y, of the nominal panel's white and of
    // each of its full primary fields.
    struct Figures {
        double white = 0;
        double primaries = 0;
    };
    // A factory colour analyser's accuracy against the reference.
    static constexpr Figures analyser{0.002, 0.004};
    // An uncorrected consumer colorimeter's.
    static constexpr Figures colorimeter{0.004, 0.012};
    // "analyser" or "colorimeter"; none for "reference" (the spectroradiometer the
    // others are corrected to has no systematic error of its own) and any other name.
    static std::optional<Figures> ofClass(std::string_view name);

    // The meter of this seed: the same draws on every platform.
    MeterResponse(Figures figures, std::uint64_t seed);

    // M on a panel whose primaries have these chromaticities.
    ColourMatrix on(const std::array<whitebalance::Chromaticity, 3>& primaries) const;
    // E: the error on the nominal panel.
    const ColourMatrix& fixedError() const { return fixedError_; }

private:
    ColourMatrix fixedError_;
    // F per unit offset: red x, red y, green x, ..., blue y.
    std::array<ColourMatrix, 6> shiftResponse_;
};
