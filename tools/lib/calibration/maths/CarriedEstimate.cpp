#include "CarriedEstimate.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Colour.h"

namespace {

using Level = CalibrationReading::Level;

// The fit's error on a change of a level's light, as σ of each of u′ and v′ for a change
// whose channels' parts, each channel's drive moved on its own, add up to a unit length
// in u′v′. Over a thousand seeded panels (the response fitted to one reading of the
// white and one of the grey at the nominal words, the words moved about the first step's
// by up to 4 direct-set steps of a gain and 16 of an offset), the error's length against
// 0.08 of that length was at most 0.35 in half the changes, 1.28 in 99 of 100, 1.72 in 999
// of 1000 and 2.75 at worst of 400,000 at either level; a normal scatter of 0.05 in u′ and
// v′ gives longer errors more often at each of these. The error keeps to that share of
// the change however far the words move: carried from the words a set starts with to
// the best words on the grid, 1 to 60 tolerances away, or any part of the way, its rms
// over 2,000 panels was 0.041 in u′ and 0.017 to 0.019 in v′ of the change at the
// white, 0.035 and 0.021 at the grey, at every distance; and with the fit taken from
// readings with the meter's scatter, the first reading carried that far erred by at
// most 0.97 of the σ the estimate counts for it, in rms at every distance.
constexpr double carryScatter = 0.05;

// A reading's carry to the words: the change of the level's u′v′ that each channel's
// drive makes on its own, by the fit. The fit errs alike on alike changes, so the carry
// errors of two readings are as correlated as these.
using Carry = std::array<double, 6>;

Carry carryOf(const FittedResponse& fitted, const WordValues& from, const WordValues& to, unsigned row) {
    const Response there = fitted.response(to);
    Carry carry{};
    for (unsigned c = 0; c < 3; ++c) {
        WordValues moved = to;
        moved[whitebalance::RedGain + c] = from[whitebalance::RedGain + c];
        moved[whitebalance::RedOffset + c] = from[whitebalance::RedOffset + c];
        const Response channel = fitted.response(moved);
        for (unsigned i = 0; i < 2; ++i) carry[2 * c + i] = there[row + i] - channel[row + i];
    }
    return carry;
}

// The covariance of two readings' carry errors, in each of u′ and v′.
double sharedError(const Carry& a, const Carry& b) {
    double sum = 0;
    for (unsigned k = 0; k < 6; ++k) sum += a[k] * b[k];
    return carryScatter * carryScatter * sum;
}

// Solves a x = b for each column of b by Cholesky's factors of a; false when a is not
// positive definite.
bool solveSymmetric(std::vector<std::vector<double>> a, std::vector<std::array<double, 3>>& b) {
    const std::size_t n = a.size();
    for (std::size_t j = 0; j < n; ++j) {
        double d = a[j][j];
        for (std::size_t k = 0; k < j; ++k) d -= a[j][k] * a[j][k];
        if (!(d > 0)) return false;
        a[j][j] = std::sqrt(d);
        for (std::size_t i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (std::size_t k = 0; k < j; ++k) s -= a[i][k] * a[j][k];
            a[i][j] = s / a[j][j];
        }
    }
    for (std::size_t column = 0; column < 3; ++column) {
        for (std::size_t i = 0; i < n; ++i) {
            double s = b[i][column];
            for (std::size_t k = 0; k < i; ++k) s -= a[i][k] * b[k][column];
            b[i][column] = s / a[i][i];
        }
        for (std::size_t i = n; i-- > 0;) {
            double s = b[i][column];
            for (std::size_t k = i + 1; k < n; ++k) s -= a[k][i] * b[k][column];
            b[i][column] = s / a[i][i];
        }
    }
    return true;
}

}  // namespace

std::optional<Estimate> carriedEstimate(const FittedResponse& fitted, const MeterScatter& scatter,
                                        const std::vector<CalibrationReading>& readings,
                                        const whitebalance::Words& words, Level level) {
    const unsigned row = level == Level::Gain ? 0 : 2;
    const WordValues at = valuesOf(words);
    const Response expected = fitted.response(at);
    struct Used {
        std::array<double, 2> residual;
        Covariance noise;
        Carry carry;
    };
    std::vector<Used> used;
    double luminance = 0;
    double here = 0;
    for (const CalibrationReading& reading : readings) {
        if (reading.level != level || reading.copyCheck || !reading.placementFault.empty()) continue;
        const WordValues from = valuesOf(reading.words);
        const Response fit = fitted.response(from);
        const colour::Uv measured = colour::uvPrimeOfLight(reading.light);
        used.push_back({{measured.u - fit[row], measured.v - fit[row + 1]},
                        scatter.ofReading(reading.xy, reading.light.Y),
                        carryOf(fitted, from, at, row)});
        if (reading.words == words) {
            luminance += reading.light.Y;
            ++here;
        }
    }
    if (used.empty()) return std::nullopt;
    // The covariance of the readings' u′ and v′ (2 n of them, u′ then v′ of each), and
    // the columns: the two unit designs and the residuals.
    const std::size_t n = 2 * used.size();
    std::vector<std::vector<double>> covariance(n, std::vector<double>(n, 0));
    std::vector<std::array<double, 3>> columns(n);
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Used& a = used[i];
        covariance[2 * i][2 * i] = std::max(a.noise[0], 1e-14);
        covariance[2 * i][2 * i + 1] = covariance[2 * i + 1][2 * i] = a.noise[1];
        covariance[2 * i + 1][2 * i + 1] = std::max(a.noise[2], 1e-14);
        for (std::size_t j = 0; j < used.size(); ++j) {
            const Used& b = used[j];
            const double shared = sharedError(a.carry, b.carry);
            covariance[2 * i][2 * j] += shared;
            covariance[2 * i + 1][2 * j + 1] += shared;
        }
        columns[2 * i] = {1, 0, a.residual[0]};
        columns[2 * i + 1] = {0, 1, a.residual[1]};
    }
    std::vector<std::array<double, 3>> weighted = columns;
    if (!solveSymmetric(covariance, weighted)) return std::nullopt;
    // The normal equations of the two unknowns, u′ and v′ of the residual at the words.
    std::array<std::array<double, 2>, 2> normal{};
    std::array<double, 2> right{};
    for (std::size_t k = 0; k < n; ++k) {
        for (unsigned p = 0; p < 2; ++p) {
            for (unsigned q = 0; q < 2; ++q) normal[p][q] += columns[k][p] * weighted[k][q];
            right[p] += columns[k][p] * weighted[k][2];
        }
    }
    const double determinant = normal[0][0] * normal[1][1] - normal[0][1] * normal[1][0];
    if (!(determinant > 0)) return std::nullopt;
    const Covariance inverse{normal[1][1] / determinant, -normal[0][1] / determinant,
                             normal[0][0] / determinant};
    const double du = inverse[0] * right[0] + inverse[1] * right[1];
    const double dv = inverse[1] * right[0] + inverse[2] * right[1];
    const colour::Uv uv{expected[row] + du, expected[row + 1] + dv};
    return Estimate{uv, scatter.withSystematic(inverse, colour::chromaticityOfUv(uv)),
                    here > 0 ? luminance / here : 0};
}
