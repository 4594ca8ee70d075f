#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ColourMatrix.h"
#include "DriftChart.h"
#include "FourFields.h"
#include "GoldenSet.h"
#include "Meter.h"

// One meter's correction to the plant's reference, made on a golden set by the
// four-colour method: a reading through it is what the reference would have read. It
// keeps what it came from (the meter, the golden set and its reference, the time) so
// that every figure made through it can be traced back.
struct MeterMatrix {
    // What the matrix leaves on one of the four fields: the corrected meter's x and y
    // less the reference's, and its Y relative to the reference's.
    struct Residual {
        double dx = 0;
        double dy = 0;
        double dY = 0;
    };

    // A check of the meter on the golden set's white through this matrix, and the drift
    // chart after it.
    struct GoldenCheck {
        std::string time;
        int readings = 0;
        DriftChart::Check check;
        DriftChart::State chart;
    };

    int id = 0;  // given when it is kept
    MeterIdentity meter;
    std::string goldenName;
    std::string goldenSerial;
    MeterIdentity reference;
    std::string goldenMeasured;
    std::string made;
    ColourMatrix matrix;
    FourFields measured;
    std::array<Residual, 4> residuals{};
    // The standard error of the corrected white's x and y, the larger: the scatter of the
    // reference's readings of the golden set and of the meter's, both in the matrix.
    double uncertainty = 0;
    // The checks made through it since, the oldest first.
    std::vector<GoldenCheck> checks;

    // The matrix that takes the meter's readings of the golden set to the reference's:
    // from the chromaticities of the four fields, then scaled so that the reference
    // white's Y is kept. None when the fields make none (primaries that are not
    // independent, or a white that is no mix of them).
    static std::optional<MeterMatrix> correlate(const GoldenSet& golden, const FourFields& measured,
                                                const MeterIdentity& meter, const std::string& made);

    // The largest |dx|, |dy| of the residuals.
    double residualXy() const;
    // The error in x and y a corrected reading may carry besides the meter's own
    // scatter: the residual and the matrix's uncertainty.
    double systematicXy() const { return residualXy() + uncertainty; }
    // Whether its latest check found the meter drifted.
    bool drifted() const { return !checks.empty() && checks.back().chart.drifted; }
    // The check of a white measured through this matrix, against the golden set's.
    GoldenCheck check(const GoldenSet& golden, const FourFields::Field& white, int readings,
                      const std::string& time) const;
    whitebalance::Xyz corrected(const whitebalance::Xyz& reading) const { return matrix * reading; }

    nlohmann::json toJson() const;
    // Throws std::exception for a value of another shape.
    static MeterMatrix fromJson(const nlohmann::json& value);
};
