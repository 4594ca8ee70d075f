/*
 * Reduces a to an upper triangle, carrying b along, then solves from the last row upwards.
 */
#include "LinearSolve.h"

#include <cmath>
#include <utility>

template <std::size_t N>
bool solveLinear(std::array<std::array<double, N>, N> a, std::array<double, N>& b) {
    for (std::size_t column = 0; column < N; ++column) {
        // The column's largest remaining entry becomes the pivot, so each factor below is at most
        // 1 in size.
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < N; ++row) {
            if (std::abs(a[row][column]) > std::abs(a[pivot][column])) pivot = row;
        }
        // On false, b may already be partly reduced and no longer the caller's right-hand side.
        if (std::abs(a[pivot][column]) < 1e-300) return false;
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);
        for (std::size_t row = column + 1; row < N; ++row) {
            const double factor = a[row][column] / a[column][column];
            for (std::size_t k = column; k < N; ++k) a[row][k] -= factor * a[column][k];
            b[row] -= factor * b[column];
        }
    }
    // The test comes before the decrement, so the unsigned index runs from N - 1 down to 0.
    for (std::size_t column = N; column-- > 0;) {
        for (std::size_t k = column + 1; k < N; ++k) b[column] -= a[column][k] * b[k];
        b[column] /= a[column][column];
    }
    return true;
}

// The template's body is here, so a size not instantiated below fails to link.
template bool solveLinear<3>(std::array<std::array<double, 3>, 3>, std::array<double, 3>&);
template bool solveLinear<4>(std::array<std::array<double, 4>, 4>, std::array<double, 4>&);
template bool solveLinear<10>(std::array<std::array<double, 10>, 10>, std::array<double, 10>&);
