#pragma once

#include <vector>

// The EWMA chart of a meter's checks on the golden set, one for x and one for y: each
// check's signed difference from the reference, smoothed with λ 0.25, against limits
// of L σ of the smoothed value (σ the checks' own scatter of a difference, pooled over
// the checks so far, with the matrix's own uncertainty, which every check of it carries
// alike). The published L = 3 gives one chart an average run of some 500 checks to a
// false alarm and 48.5 at a 0.5 σ shift; two charts at once (x and y), limits from the
// start and σ estimated from the checks themselves alarm falsely twice as soon, so L
// is 3.3: on the model a stable meter's median run to a false alarm is some 370
// checks, a 0.5 σ step's to its alarm some 36 (bench/CorrelationBench.cpp).
class DriftChart {
public:
    static constexpr double lambda = 0.25;
    static constexpr double limitSigmas = 3.3;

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
