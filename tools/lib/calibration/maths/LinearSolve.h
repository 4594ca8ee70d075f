#pragma once

#include <array>
#include <cstddef>

// Solves a x = b in place by Gaussian elimination with partial pivoting; false when a
// is singular. Built for the sizes the calibration uses: 3 (a light into its channels)
// 4 (the free words of a step) and 10 (the terms of a learnt miss, PanelLearning).
template <std::size_t N>
bool solveLinear(std::array<std::array<double, N>, N> a, std::array<double, N>& b);
