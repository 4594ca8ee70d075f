#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace tavobench {

// Durations of one repeated measurement, for its median and tail: on a shared
// machine a mean is pulled by whatever else ran, an order statistic much less.
class Samples {
public:
    void add(std::chrono::nanoseconds duration) { durations_.push_back(duration); }
    std::size_t size() const { return durations_.size(); }

    // The nearest-rank q-quantile, 0 < q <= 1; zero when there are no samples.
    std::chrono::nanoseconds quantile(double q) const;
    std::chrono::nanoseconds median() const { return quantile(0.50); }
    std::chrono::nanoseconds p99() const { return quantile(0.99); }

private:
    std::vector<std::chrono::nanoseconds> durations_;
};

// A duration in the units a figure is shown in.
double microseconds(std::chrono::nanoseconds duration);
double milliseconds(std::chrono::nanoseconds duration);

}  // namespace tavobench
