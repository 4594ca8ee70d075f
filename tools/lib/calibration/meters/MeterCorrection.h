#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "Meter.h"
#include "MeterMatrix.h"

// Which correction a meter's readings get before a calibration: the newest matrix the
// matrix file holds for it, or none for a meter that corrects itself (a matrix in its
// own memory channel, which the station must never apply a second time). A recipe's
// matrix_max_age_hours makes a matrix of at most that age a condition of the run.
class MeterCorrection {
public:
    struct Options {
        std::string matrices;  // the matrix file; empty: none given
        std::string meterId;   // the serial of a meter that tells none
        bool selfCorrecting = false;
        // A supervisor's word that a meter its checks found drifted may be used all the
        // same; every report says so.
        bool overrideDrift = false;
    };

    // The meter as its matrices are kept: the kind and serial it tells, the kind taken
    // from its spec when it tells none ("command", "spotread"), the serial from meterId
    // when it tells none. Throws MeterCorrectionError when meterId is not the serial the
    // meter tells.
    static MeterIdentity identityOf(const Meter& meter, const std::string& spec, const std::string& meterId);

    // The matrix to read through; none when the meter is not to be corrected. Throws
    // MeterCorrectionError, naming the meter and what to run, for a meter with no matrix
    // in a matrix file given, or none (or an older one) than the recipe allows, for a
    // meter its last check found drifted (unless overridden); and for a matrix file
    // that cannot be read.
    static std::optional<MeterMatrix> choose(const MeterIdentity& meter, const Options& options,
                                             std::optional<double> maxAgeHours,
                                             std::chrono::system_clock::time_point now);

    // What the report tells of the correction: {"matrix": id, "made", "age_hours",
    // "golden_set": {...}, "residual_xy", "uncertainty_xy", "file", "last_check", and
    // "drifted" and "drift_override" when overridden}, or {"self_correcting": true};
    // null for a meter read as it reads.
    static nlohmann::json describe(const std::optional<MeterMatrix>& matrix, const Options& options,
                                   std::chrono::system_clock::time_point now);
};

class MeterCorrectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
