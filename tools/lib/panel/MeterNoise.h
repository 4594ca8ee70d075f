#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "WhiteBalanceTypes.h"

// The repeatability of a colour meter: what it reports for a light. The x and y of a
// reading scatter about the truth with standard deviation sigma at 100 cd/m² and
// above, growing as 1/√Y below (a dim field gives the sensor fewer photons); Y
// scatters relatively by twice sigma (0.1 % at the default), with the same growth. The scatter is
// normal, made from std::mt19937_64's raw output by a fixed transform, so a seed gives
// the same readings on every platform. Without a seed, a fixed one.
class MeterNoise {
public:
    explicit MeterNoise(double sigma = defaultSigma, std::optional<std::uint64_t> seed = std::nullopt);

    // One reading of the true light.
    whitebalance::Xyz read(const whitebalance::Xyz& truth);

    // The standard deviation of x and y for a light of luminance y.
    double sigmaAt(double luminance) const;

    static constexpr double defaultSigma = 0.0005;

private:
    double normal();

    double sigma_;
    std::mt19937_64 random_;
};
