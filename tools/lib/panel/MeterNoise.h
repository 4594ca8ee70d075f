#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "MeterRepeatability.h"
#include "WhiteBalanceTypes.h"

// A colour meter's readings of a light: x, y and Y scatter about the truth by the
// meter's repeatability (MeterRepeatability.h), normally, each reading's three errors
// apart. The scatter is made from std::mt19937_64's raw output by a fixed transform,
// so a seed gives the same readings on every platform. Without a seed, a fixed one.
class MeterNoise {
public:
    explicit MeterNoise(MeterRepeatability repeatability, std::optional<std::uint64_t> seed = std::nullopt);
    // A bare σ of x and y at 100 cd/m², growing as 1/√Y below, Y at twice it.
    explicit MeterNoise(double sigma = defaultSigma, std::optional<std::uint64_t> seed = std::nullopt);

    // One reading of the true light.
    whitebalance::Xyz read(const whitebalance::Xyz& truth);

    // The standard deviation of x and y for a light of luminance y.
    double sigmaAt(double luminance) const { return repeatability_.xyAt(luminance); }
    const MeterRepeatability& repeatability() const { return repeatability_; }

    // The colorimeter's σ at 100 cd/m².
    static constexpr double defaultSigma = 0.0005;

private:
    double normal();

    MeterRepeatability repeatability_;
    std::mt19937_64 random_;
};
