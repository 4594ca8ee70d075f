/*
 * Builds a meter's systematic error from a seed and gives it back as a matrix for a particular
 * panel. The constructor draws misread chromaticities for the nominal panel's fields, solves for
 * the matrix that causes them, then draws six more matrices for the effect of shifted primaries
 * and scales them to the class's figure. After that nothing is random: the lookup is a weighted
 * sum of the stored matrices. The sequence of draws from the one generator is part of the result,
 * so reordering them changes the meter a seed stands for.
 */
#include "MeterResponse.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "PanelModel.h"

namespace {

using whitebalance::Chromaticity;
using whitebalance::Xyz;

constexpr whitebalance::Words nominalWords = {whitebalance::nominalWord, whitebalance::nominalWord,
                                              whitebalance::nominalWord, whitebalance::nominalWord,
                                              whitebalance::nominalWord, whitebalance::nominalWord};

// Uniform on [-1, 1] from the generator's raw 64 bits: the same on every platform.
double spread(std::mt19937_64& random) {
    // Dropping 11 bits leaves 53, which a double holds exactly, so the conversion does not round.
    // A raw value of 0 gives -1; the upper end stays just below 1.
    const double unit = static_cast<double>(random() >> 11) * 0x1.0p-53;
    return 2 * unit - 1;
}

Chromaticity chromaticityOf(const Xyz& light) {
    const double sum = light.X + light.Y + light.Z;
    return {light.X / sum, light.Y / sum};
}

Chromaticity offsetBy(const Chromaticity& xy, double bound, std::mt19937_64& random) {
    // Separate statements fix the order, x before y.
    const double dx = bound * spread(random);
    const double dy = bound * spread(random);
    return {xy.x + dx, xy.y + dy};
}

// The nominal panel's white and full primary fields, as its chromaticities.
ColourMatrix::FourColours nominalFields() {
    const PanelModel panel;
    ColourMatrix::FourColours fields{chromaticityOf(panel.light(100, nominalWords)), {}};
    for (std::size_t c = 0; c < fields.primaries.size(); ++c) {
        // Starts at zero on each pass, so one channel alone is lit.
        std::array<double, 3> levels{};
        levels.at(c) = 100;
        fields.primaries.at(c) = chromaticityOf(panel.light(levels, nominalWords));
    }
    return fields;
}

// How a small change d of a light L moves its chromaticity: (dX − x dS) / S and
// (dY − y dS) / S, S = X + Y + Z.
Chromaticity chromaticityChange(const Xyz& light, const Xyz& change) {
    const double sum = light.X + light.Y + light.Z;
    const double changeSum = change.X + change.Y + change.Z;
    const Chromaticity xy = chromaticityOf(light);
    return {(change.X - xy.x * changeSum) / sum, (change.Y - xy.y * changeSum) / sum};
}

// The entries' size is arbitrary here; the constructor scales all six matrices by a common factor
// afterwards.
ColourMatrix drawnMatrix(std::mt19937_64& random) {
    ColourMatrix::Rows rows{};
    for (auto& row : rows)
        for (double& entry : row) entry = spread(random);
    return ColourMatrix(rows);
}

}  // namespace

std::optional<MeterResponse::Figures> MeterResponse::ofClass(std::string_view name) {
    if (name == "analyser") return analyser;
    if (name == "colorimeter") return colorimeter;
    return std::nullopt;
}

MeterResponse::MeterResponse(Figures figures, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const ColourMatrix::FourColours nominal = nominalFields();
    ColourMatrix::FourColours read{offsetBy(nominal.white, figures.white, random), {}};
    for (std::size_t c = 0; c < read.primaries.size(); ++c)
        read.primaries.at(c) = offsetBy(nominal.primaries.at(c), figures.primaries, random);
    const auto response = ColourMatrix::fourColour(nominal, read);
    // The drawn readings lie within 0.012 of the nominal fields: never degenerate.
    if (!response) throw std::logic_error("a meter's response on the nominal panel is singular");
    // Stored as the difference from the identity, so that it adds to the shift terms in on().
    fixedError_ = *response - ColourMatrix();

    // First order: how each unit offset moves the white's reading, through M = I + E.
    const Xyz white = PanelModel().light(100, nominalWords);
    // The change is taken around the white as this meter reads it, fixed error included, not
    // around the true white.
    const Xyz whiteRead = *response * white;
    double worstX = 0;
    double worstY = 0;
    for (ColourMatrix& shift : shiftResponse_) {
        shift = drawnMatrix(random);
        const Chromaticity moved = chromaticityChange(whiteRead, shift * white);
        // Absolute values add up because each offset may take either sign: on the worst panel all
        // six push the same way.
        worstX += std::abs(moved.x);
        worstY += std::abs(moved.y);
    }
    // The larger axis sets the scale, so the other stays within the same limit. For a white figure
    // of 0.002 and a worst sum of 2, the scale is 0.0005 / (0.01 × 2) = 0.025, and the worst panel
    // moves the white by 0.01 × 2 × 0.025 = 0.0005.
    const double scale = figures.white / 4 / (PanelModel::primarySpread * std::max(worstX, worstY));
    for (ColourMatrix& shift : shiftResponse_) shift = shift.scaled(scale);
}

ColourMatrix MeterResponse::on(const std::array<Chromaticity, 3>& primaries) const {
    ColourMatrix matrix = ColourMatrix() + fixedError_;
    for (std::size_t c = 0; c < primaries.size(); ++c) {
        const Chromaticity& nominal = PanelModel::nominalPrimaries.at(c);
        // Even indices hold the x shifts and odd ones the y shifts, so green uses 2 and 3. On
        // nominal primaries both weights are zero and I + E remains.
        matrix = matrix + shiftResponse_.at(2 * c).scaled(primaries.at(c).x - nominal.x) +
                 shiftResponse_.at(2 * c + 1).scaled(primaries.at(c).y - nominal.y);
    }
    return matrix;
}
