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
    // teach the slope and guide the first step, but estimate() no longer takes them. With
    // the fit's miss expected at this colour temperature's end (what earlier sets taught,
    // PanelLearning::expectedMiss), a level not yet read here is predicted as the fit
    // plus that miss instead: the earlier readings, carried this far by the fit and a
    // slope learnt on small steps, tell less of it.
    void startColourTemperature(const std::optional<Response>& expectedMiss = std::nullopt) {
        ++temperature_;
        expectedMiss_ = expectedMiss;
    }
    // The mean of this colour temperature's readings at the words less the fit there
    // (u′, v′ of the white, then of the grey); none unless both levels were read there.
    std::optional<Response> missAt(const whitebalance::Words& words) const;

    void observe(const CalibrationReading& reading);

    // The fit replaced by a better one (a guess of the panel's shape, once both levels
    // are read): the readings so far are seen again by it, and the slope learnt anew.
    void refit(const FittedResponse& fitted);
    const FittedResponse& fitted() const { return fitted_; }

    // The response expected at words, from the readings as seen from the anchor.
    Response predict(const WordValues& words, const WordValues& anchor) const;
    // The same for many words from one anchor, the readings carried there once.
    std::function<Response(const WordValues&)> predictorFrom(const WordValues& anchor) const;

    // The light of a level at words by the readings of this colour temperature whose
    // light the fit expects within reach of it in u′v′: each carried there by the fit
    // alone (a reading's difference from the fit taken as the same at both words), and
    // weighted by its noise and its carry. The carry's error counts as scatter of
    // carryScatter times the larger of the change and a part of its reach, the same way
    // for every reading: it adds in full to the estimate's uncertainty, on top of the
    // readings' own scatter. No learnt slope enters: it is fitted to these same readings.
    std::optional<Estimate> estimate(const WordValues& words, CalibrationReading::Level level,
                                     double reach) const;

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

    // The fit's error on a change of the light, as a standard deviation. Over a
    // thousand seeded panels, the response fitted at the nominal words and the words moved
    // about their calibrated values by up to 4 direct-set steps of a gain and 16 of an
    // offset, the error (its length in u′v′) against 0.08 of the larger of the change
    // and 0.3 of its reach was at most 1.3 in 99 cases of 100 and 1.7 in 999 of 1000 at
    // either level, 2.6 at worst: well within what a normal scatter of that size gives.
    static constexpr double carryScatter = 0.08;
    static constexpr double reachShare = 0.3;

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
