/*
 * Turns an estimate and its covariance into the chance that the true light lies outside the
 * tolerance circle, and judges by comparing that chance with falsePassChance_. Passing and being
 * proven outside use the same chance from opposite ends, so an estimate between them is neither.
 * When the readings run out, passingDistance searches with the same pass test to tell how close an
 * estimate would have had to be. The check of copied words stands apart and compares plain
 * distances.
 */
#include "Verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// The share of a standard normal distribution below z: 0.5 at 0, about 5e-4 at -3.29.
double normalBelow(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The chance that the light, normally scattered about the estimate, lies outside the
// tolerance circle about the target: in the covariance's own axes the circle is cut
// into chords, each weighed by the scatter along the other axis (Simpson's rule over
// the circle's angle).
double outsideChance(const Estimate& estimate, const colour::Uv& target, double tolerance) {
    const auto [a, b, c] = estimate.covariance;
    // The variances along the scatter's own axes are the eigenvalues of the matrix with a and c on
    // its diagonal and b off it. For a = 5, b = 2, c = 2 the middle is 3.5 and the spread 2.5,
    // giving 6 and 1. Rounding could take the smaller one just below zero, hence the floor.
    const double middle = (a + c) / 2;
    const double spread = std::hypot((a - c) / 2, b);
    const double major = middle + spread;
    const double minor = std::max(middle - spread, 0.0);
    const double du = target.u - estimate.uv.u;
    const double dv = target.v - estimate.uv.v;
    // With next to no scatter the answer is all or nothing by distance, and an estimate exactly on
    // the circle counts as inside. For a positive tolerance this also keeps a zero variance out of
    // the divisions below.
    if (major < std::pow(1e-4 * tolerance, 2)) return std::hypot(du, dv) > tolerance ? 1 : 0;
    // Direction of the wider axis; equal scatter both ways has none, so zero serves. The offset to
    // the target is then turned into these axes.
    const double angle = spread > 0 ? 0.5 * std::atan2(2 * b, a - c) : 0;
    const double along = du * std::cos(angle) + dv * std::sin(angle);
    const double across = -du * std::sin(angle) + dv * std::cos(angle);
    const double sigmaAlong = std::sqrt(major);
    // The tiny floor keeps the divisions finite when all the scatter lies along one axis.
    const double sigmaAcross = std::sqrt(std::max(minor, 1e-300));
    constexpr int intervals = 256;
    const double step = std::numbers::pi / intervals;
    double inside = 0;
    for (int i = 0; i <= intervals; ++i) {
        // Stepping by angle puts the chord at tolerance times sin(theta) from the centre, with
        // half length tolerance times cos(theta). That half length is also the change of position
        // per unit of angle, which is why it multiplies the sum below.
        const double theta = -std::numbers::pi / 2 + step * i;
        const double half = tolerance * std::cos(theta);
        const double e = along + tolerance * std::sin(theta);
        const double density =
            std::exp(-0.5 * e * e / major) / (sigmaAlong * std::sqrt(2 * std::numbers::pi));
        const double chord =
            normalBelow((across + half) / sigmaAcross) - normalBelow((across - half) / sigmaAcross);
        // Simpson's weights run 1, 4, 2, 4 and so on to 1, which needs an even number of
        // intervals.
        const double weight = (i == 0 || i == intervals) ? 1 : (i % 2 == 1 ? 4 : 2);
        inside += weight * density * chord * half;
    }
    return std::clamp(1 - inside * step / 3, 0.0, 1.0);
}

}  // namespace

bool Verdict::passes(const std::optional<Estimate>& estimate, const colour::Uv& target,
                     double tolerance) const {
    return estimate && outsideChance(*estimate, target, tolerance) <= falsePassChance_;
}

bool Verdict::provesOutside(const std::optional<Estimate>& estimate, const colour::Uv& target,
                            double tolerance) const {
    return estimate && 1 - outsideChance(*estimate, target, tolerance) <= falsePassChance_;
}

std::optional<double> Verdict::passingDistance(const Estimate& estimate, const colour::Uv& target,
                                               double tolerance) const {
    double du = estimate.uv.u - target.u;
    double dv = estimate.uv.v - target.v;
    const double length = std::hypot(du, dv);
    // An estimate exactly on the target has no direction, so the u axis stands in.
    du = length > 0 ? du / length : 1;
    dv = length > 0 ? dv / length : 0;
    const auto passesAt = [&](double distance) {
        Estimate moved = estimate;
        moved.uv = {target.u + du * distance, target.v + dv * distance};
        return passes(moved, target, tolerance);
    };
    // If even an estimate centred on the target fails, no distance can pass.
    if (!passesAt(0)) return std::nullopt;
    double inside = 0;
    double outside = tolerance;
    // Halves the range between a distance that passes and one taken not to, relying on the chance
    // of lying outside growing with distance. Forty halvings narrow it to the tolerance over 2^40,
    // and the end returned is one that passed.
    for (int i = 0; i < 40; ++i) {
        const double middle = (inside + outside) / 2;
        (passesAt(middle) ? inside : outside) = middle;
    }
    return inside;
}

bool Verdict::outside(const Judged& judged, const colour::Uv& target) {
    if (!judged.estimate) return false;
    return std::hypot(judged.estimate->uv.u - target.u, judged.estimate->uv.v - target.v) > judged.tolerance;
}

std::string Verdict::spentReason(unsigned reads, const std::array<Judged, 2>& levels,
                                 const colour::Uv& target) const {
    std::string reason = "after " + std::to_string(reads) + " readings";
    const char* separator = ", ";
    for (const Judged& judged : levels) {
        if (judged.passed) continue;
        reason += separator + std::string(judged.level);
        separator = "; ";
        if (!judged.estimate) {
            reason += " not read at the final words";
            continue;
        }
        const double duv = std::hypot(judged.estimate->uv.u - target.u, judged.estimate->uv.v - target.v);
        const bool outside = Verdict::outside(judged, target);
        char text[300];
        std::snprintf(text, sizeof text,
                      " %s within tolerance: its estimate Δu′v′ %.4f ± %.4f (σ), tolerance %.4f",
                      outside ? "not" : "not proven", duv, sigmaOf(*judged.estimate), judged.tolerance);
        reason += text;
        // The passing distance is told only for an estimate inside the circle, where uncertainty
        // rather than distance kept it from passing.
        if (outside) continue;
        if (const auto passing = passingDistance(*judged.estimate, target, judged.tolerance)) {
            std::snprintf(text, sizeof text,
                          ": at that uncertainty the false-pass chance %g passes %.4f or less",
                          falsePassChance_, *passing);
        } else {
            std::snprintf(text, sizeof text,
                          ": at that uncertainty no estimate passes the false-pass chance %g; more readings "
                          "at the final words were needed",
                          falsePassChance_);
        }
        reason += text;
    }
    return reason;
}

bool Verdict::copyTook(const CalibrationReading& check, double gainTolerance,
                       const whitebalance::Chromaticity& confirmedWhite) const {
    // Either test is enough: with a tolerance of 0.0040, a copy read 0.0042 from the target still
    // took if it matches the confirmed white within the scatter at its luminance.
    return check.duv <= gainTolerance ||
           colour::deltaUv(check.xy, confirmedWhite) <= scatter_.betweenReadings(check.light.Y);
}
