#include "ColourMatrix.h"

#include <algorithm>
#include <cmath>

namespace {

using whitebalance::Chromaticity;
using whitebalance::Xyz;

// The light of a chromaticity at unit luminance.
Xyz unitLight(const Chromaticity& xy) { return {xy.x / xy.y, 1, (1 - xy.x - xy.y) / xy.y}; }

ColourMatrix ofColumns(const std::array<Chromaticity, 3>& colours) {
    ColourMatrix::Rows rows{};
    for (std::size_t c = 0; c < colours.size(); ++c) {
        const Xyz light = unitLight(colours[c]);
        rows[0][c] = light.X;
        rows[1][c] = light.Y;
        rows[2][c] = light.Z;
    }
    return ColourMatrix(rows);
}

ColourMatrix diagonal(const Xyz& entries) {
    return ColourMatrix({{{entries.X, 0, 0}, {0, entries.Y, 0}, {0, 0, entries.Z}}});
}

}  // namespace

ColourMatrix::ColourMatrix() : rows_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}} {}

// With T and Q the primaries' unit lights as columns, M = Q · K · T⁻¹ takes each of
// from's primaries to a multiple of to's; K's diagonal is chosen so that from's white,
// T · a, goes to to's white, Q · b: K a = b.
std::optional<ColourMatrix> ColourMatrix::fourColour(const FourColours& from, const FourColours& to) {
    const ColourMatrix source = ofColumns(from.primaries);
    const ColourMatrix target = ofColumns(to.primaries);
    const auto sourceInverse = source.inverse();
    const auto targetInverse = target.inverse();
    if (!sourceInverse || !targetInverse) return std::nullopt;
    const Xyz a = *sourceInverse * unitLight(from.white);
    const Xyz b = *targetInverse * unitLight(to.white);
    for (const double share : {a.X, a.Y, a.Z})
        if (!(std::abs(share) > 1e-12)) return std::nullopt;
    return target * diagonal({b.X / a.X, b.Y / a.Y, b.Z / a.Z}) * *sourceInverse;
}

Xyz ColourMatrix::operator*(const Xyz& light) const {
    const auto row = [&](std::size_t r) {
        return rows_[r][0] * light.X + rows_[r][1] * light.Y + rows_[r][2] * light.Z;
    };
    return {row(0), row(1), row(2)};
}

ColourMatrix ColourMatrix::operator*(const ColourMatrix& other) const {
    Rows product{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < 3; ++k) product[r][c] += rows_[r][k] * other.rows_[k][c];
    return ColourMatrix(product);
}

ColourMatrix ColourMatrix::operator+(const ColourMatrix& other) const {
    Rows sum = rows_;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) sum[r][c] += other.rows_[r][c];
    return ColourMatrix(sum);
}

ColourMatrix ColourMatrix::operator-(const ColourMatrix& other) const { return *this + other.scaled(-1); }

ColourMatrix ColourMatrix::scaled(double factor) const {
    Rows result = rows_;
    for (auto& row : result)
        for (double& entry : row) entry *= factor;
    return ColourMatrix(result);
}

// By cofactors: entry (r, c) of the inverse is the cofactor of (c, r) over the determinant.
std::optional<ColourMatrix> ColourMatrix::inverse() const {
    const auto& m = rows_;
    const auto cofactor = [&](std::size_t r, std::size_t c) {
        const std::size_t r1 = (r + 1) % 3;
        const std::size_t r2 = (r + 2) % 3;
        const std::size_t c1 = (c + 1) % 3;
        const std::size_t c2 = (c + 2) % 3;
        return m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    };
    const double determinant = m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
    // Singular to within rounding: beside the entries' own size the determinant is nothing.
    double largest = 0;
    for (const auto& row : m)
        for (const double entry : row) largest = std::max(largest, std::abs(entry));
    if (!std::isfinite(determinant) || !(std::abs(determinant) > 1e-12 * largest * largest * largest))
        return std::nullopt;
    Rows result{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) result[r][c] = cofactor(c, r) / determinant;
    return ColourMatrix(result);
}
