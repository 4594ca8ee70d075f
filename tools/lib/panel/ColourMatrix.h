#pragma once

#include <array>
#include <optional>

#include "WhiteBalanceTypes.h"

// A 3×3 matrix on CIE XYZ, as a meter's response and the correction of one are: a
// reading is the matrix times the light. Rows are X, Y and Z of the result.
class ColourMatrix {
public:
    using Rows = std::array<std::array<double, 3>, 3>;

    // The four colours a matrix is made from: a white and the three primaries.
    struct FourColours {
        whitebalance::Chromaticity white;
        std::array<whitebalance::Chromaticity, 3> primaries;  // red, green, blue
    };

    // The identity.
    ColourMatrix();
    explicit ColourMatrix(const Rows& rows) : rows_(rows) {}

    // The matrix that takes each of from's primaries to the chromaticity of to's and
    // from's white to to's white, keeping the white's luminance (the four-colour method
    // of Ohno and Hardis): made from chromaticities alone, so no luminance enters it but
    // the white's. None when either's primaries are not independent or the white is
    // not a mix of them with every primary in it.
    static std::optional<ColourMatrix> fourColour(const FourColours& from, const FourColours& to);

    whitebalance::Xyz operator*(const whitebalance::Xyz& light) const;
    ColourMatrix operator*(const ColourMatrix& other) const;
    ColourMatrix operator+(const ColourMatrix& other) const;
    ColourMatrix operator-(const ColourMatrix& other) const;
    ColourMatrix scaled(double factor) const;
    // None for a singular matrix.
    std::optional<ColourMatrix> inverse() const;

    const Rows& rows() const { return rows_; }
    double at(std::size_t row, std::size_t column) const { return rows_.at(row).at(column); }

    bool operator==(const ColourMatrix&) const = default;

private:
    Rows rows_;
};
