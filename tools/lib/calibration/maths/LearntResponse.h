#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "CalibrationResult.h"
#include "Estimate.h"
#include "FittedResponse.h"
#include "MeterScatter.h"

// The fitted response corrected by what the readings taught: each reading's difference
// from the fit, carried to other words by a learnt slope, and averaged with weights by
// the reading's noise and by how far it has to be carried. The panel is the same from
// one colour temperature to the next, so what is learnt carries over.
class LearntResponse {
public:
    LearntResponse(const FittedResponse& fitted, MeterScatter scatter);

    // The readings from here on are another colour temperature's. The earlier ones still
    // teach the slope and guide the first step. With the fit's miss expected at this
    // colour temperature's end (what earlier sets taught, PanelLearning::expectedMiss), a
    // level not yet read here is predicted as the fit plus that miss instead: the earlier
    // readings, carried this far by the fit and a slope learnt on small steps, tell less
    // of it.
    void startColourTemperature(const std::optional<Response>& expectedMiss = std::nullopt) {
        ++temperature_;
        expectedMiss_ = expectedMiss;
    }

    void observe(const CalibrationReading& reading);

    // The fit replaced by a better one (a guess of the panel's shape, once both levels
    // are read): the readings so far are seen again by it, and the slope learnt anew.
    void refit(const FittedResponse& fitted);
    const FittedResponse& fitted() const { return fitted_; }

    // The response expected at words, from the readings as seen from the anchor.
    Response predict(const WordValues& words, const WordValues& anchor) const;
    // The same for many words from one anchor, the readings carried there once.
    std::function<Response(const WordValues&)> predictorFrom(const WordValues& anchor) const;

private:
    using Slope = std::array<std::array<double, 6>, 4>;

    struct Observation {
        WordValues words;
        unsigned row;  // 0 for the gain level, 2 for the offset level
        std::array<double, 2> residual;
        Response fitted;
        Covariance covariance;  // the meter's scatter of this reading
        double luminance;
        unsigned temperature;
    };

    // The least variance of u′, v′ a weight assumes: a meter without scatter still reads
    // to a resolution.
    static constexpr double resolution = 1e-14;

    // A reading carried to the anchor is trusted less by 0.03 of the change the fit
    // expects between its words and the anchor.
    static constexpr double carryError = 0.03;

    static unsigned rowOf(CalibrationReading::Level level);

    // The readings' difference from the fit, carried to an anchor; the slope carries it
    // on from there except where it is the expected miss.
    struct Carried {
        Response residual{};
        std::array<bool, 4> sloped{};
    };
    Carried residualAt(const WordValues& anchor) const;
    Response predictWith(const WordValues& words, const WordValues& anchor, const Carried& carried) const;

    // Broyden's update of the slope from the latest earlier reading of the same level at
    // other words, measured in drive units, and damped by how much of the difference is
    // more than the meter's noise.
    void learnSlope(const Observation& latest);

    FittedResponse fitted_;
    const MeterScatter scatter_;
    unsigned temperature_ = 0;
    std::optional<Response> expectedMiss_;
    std::vector<Observation> observations_;
    Slope slope_{};
};
