#include "DriftChart.h"

#include <cmath>

DriftChart::State DriftChart::after(const std::vector<Check>& checks, double matrixUncertainty) {
    DriftChart chart(matrixUncertainty);
    for (const Check& check : checks) chart.add(check);
    return chart.state_;
}

DriftChart::State DriftChart::add(const Check& check) {
    ++count_;
    sumVarianceX_ += check.sigmaX * check.sigmaX;
    sumVarianceY_ += check.sigmaY * check.sigmaY;
    state_.ewmaX = lambda * check.dx + (1 - lambda) * state_.ewmaX;
    state_.ewmaY = lambda * check.dy + (1 - lambda) * state_.ewmaY;
    state_.limitX = limit(sumVarianceX_ / count_);
    state_.limitY = limit(sumVarianceY_ / count_);
    // Once drifted, a meter stays so until it is correlated again: a chart that came back
    // inside its limits has not made the readings in between true.
    state_.drifted =
        state_.drifted || std::abs(state_.ewmaX) > state_.limitX || std::abs(state_.ewmaY) > state_.limitY;
    return state_;
}

// The smoothed value's σ after count_ checks, from the start at zero.
double DriftChart::limit(double pooledVariance) const {
    const double variance = pooledVariance + matrixUncertainty_ * matrixUncertainty_;
    const double growth = lambda / (2 - lambda) * (1 - std::pow(1 - lambda, 2 * count_));
    return limitSigmas * std::sqrt(variance * growth);
}
