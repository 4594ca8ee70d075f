#pragma once

#include <vector>

// The EWMA chart of a meter's checks on the golden set, one for x and one for y: each
// check's signed difference from the reference, smoothed with λ 0.25, against limits
// of L = 3 σ of the smoothed value (σ the checks' own scatter of a difference, pooled
// over the checks so far, with the matrix's own uncertainty, which every check of it
// carries alike). At a sustained shift of 0.5 σ such a chart alarms after some 48
// checks on average, where a 3 σ Shewhart chart takes 155; a stable meter alarms
// falsely about once in 500.
class DriftChart {
public:
    static constexpr double lambda = 0.25;
    static constexpr double limitSigmas = 3.0;

    // One check: the difference of the corrected mean white from the reference in x
    // and y, and the standard error of that mean (its readings' scatter over √n).
    struct Check {
        double dx = 0;
        double dy = 0;
        double sigmaX = 0;
        double sigmaY = 0;
    };
    // The chart after a check.
    struct State {
        double ewmaX = 0;
        double ewmaY = 0;
        double limitX = 0;
        double limitY = 0;
        bool drifted = false;
    };

    explicit DriftChart(double matrixUncertainty) : matrixUncertainty_(matrixUncertainty) {}

    // The chart after the checks, in order; an empty list is a chart at rest.
    static State after(const std::vector<Check>& checks, double matrixUncertainty);

    State add(const Check& check);

private:
    double limit(double pooledVariance) const;

    double matrixUncertainty_;
    State state_;
    int count_ = 0;
    double sumVarianceX_ = 0;
    double sumVarianceY_ = 0;
};
