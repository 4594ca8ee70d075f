#include "MeterNoise.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Below this the meter reads no light at all: the scatter of nothing is nothing.
constexpr double darkest = 1e-6;

}  // namespace

MeterNoise::MeterNoise(MeterRepeatability repeatability, std::optional<std::uint64_t> seed)
    : repeatability_(std::move(repeatability)), random_(seed.value_or(0x5eed)) {}

MeterNoise::MeterNoise(double sigma, std::optional<std::uint64_t> seed)
    : MeterNoise(MeterRepeatability::ofSigma(sigma), seed) {}

// Box and Muller's transform of two uniforms in (0, 1].
double MeterNoise::normal() {
    const double first = static_cast<double>((random_() >> 11) + 1) * 0x1.0p-53;
    const double second = static_cast<double>(random_() >> 11) * 0x1.0p-53;
    return std::sqrt(-2 * std::log(first)) * std::cos(2 * std::numbers::pi * second);
}

whitebalance::Xyz MeterNoise::read(const whitebalance::Xyz& truth) {
    const double sum = truth.X + truth.Y + truth.Z;
    if (truth.Y < darkest || sum <= 0) return truth;
    const double sigma = sigmaAt(truth.Y);
    const double x = truth.X / sum + sigma * normal();
    const double y = truth.Y / sum + sigma * normal();
    const double luminance = truth.Y * (1 + repeatability_.yAt(truth.Y) * normal());
    return {x / y * luminance, luminance, (1 - x - y) / y * luminance};
}
