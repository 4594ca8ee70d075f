#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "SetVerdict.h"
#include "StatedRepeatability.h"
#include "WhiteBalanceTypes.h"

// What a calibration run found, reading by reading: the station prints it, writes it
// as a report and draws it.
struct CalibrationReading {
    enum class Level { Gain, Offset };

    unsigned choice = 0;  // colour temperature, as `colour-temp N` takes it
    Level level = Level::Gain;
    double levelPercent = 0;
    whitebalance::Words words{};
    whitebalance::Xyz light;
    whitebalance::Chromaticity xy;
    double duv = 0;  // Δu′v′ from the colour temperature's target
    // The check of a copy on another source, not a reading of the loop: it counts
    // towards no colour temperature's max_reads.
    bool copyCheck = false;
    // Why the reading is no light of the screen (LevelLuminance.h); empty when it is.
    // Such a reading is recorded, counted and used for nothing.
    std::string placementFault;
};

struct TemperatureResult {
    unsigned choice = 0;
    std::string targetText;
    whitebalance::Chromaticity target;
    double gainTolerance = 0;
    double offsetTolerance = 0;

    bool passed = false;
    // The run ended (the meter, the set, a stop signal) while this colour temperature
    // was in progress: it neither passed nor failed, and the reason says how it ended.
    bool incomplete = false;
    std::string reason;  // why it did not pass; empty when it passed
    // A FailureKind word for a colour temperature that failed; empty otherwise.
    std::string_view failureKind{};
    unsigned reads = 0;  // the loop's readings, both levels together
    // Of those, the repeated readings that measured the meter's repeatability before
    // the loop (RepeatabilityPool.h) or tested an alarm of its scatter after the run
    // (ScatterCheck.h); max_reads caps the others.
    unsigned repeatabilityReads = 0;
    unsigned copyChecks = 0;  // the readings that checked its copies on other sources
    // The commands sent again, and the reads taken again, while it was chosen or written
    // (a damaged reply, a NAK or a silence of the wire).
    unsigned repetitions = 0;
    whitebalance::Words words{};  // the last words the loop set
    // What the reference source holds now, as far as the set acknowledged it: the last
    // words, or the starting words put back when the meter failed.
    whitebalance::Words wordsInSet{};
    // What confirms each level at the final words: the estimate there from the readings
    // taken there or carried there (the latest reading when the colour temperature did
    // not pass). None (see hasFinal) when the level was not read at the words it ended
    // on: never read, or moved from and not read again before the run ended.
    CalibrationReading finalGain;
    CalibrationReading finalOffset;
    // A level that passed with no reading at the final words: its final reading is the
    // estimate carried there from readings at other words, and says so to a person.
    bool finalGainCarried = false;
    bool finalOffsetCarried = false;
    std::vector<CalibrationReading> path;  // every reading of the loop, in order
};

// Whether a level's final reading was taken. One is taken at a level of the recipe,
// which is above 0; a final left as it was made is none.
inline bool hasFinal(const CalibrationReading& final) { return final.levelPercent > 0; }

// The reference source's words copied to another source, checked with one reading.
struct SourceCheck {
    unsigned source = 0;  // as `source N` takes it
    unsigned choice = 0;  // colour temperature
    bool passed = false;
    bool incomplete = false;  // the run ended during the copy; the reason says where
    std::string reason;
    CalibrationReading reading;      // none when incomplete
    std::string_view failureKind{};  // a FailureKind word for a copy that failed; empty otherwise
};

// A set that went away mid-run (silent, or its port gone) and came back: the run
// carried on from the words it then held.
struct SetReconnection {
    std::string at;   // ISO 8601
    std::string how;  // "restarted", "port back" or "answered again"
    double waitedSeconds = 0;
};

// Whether a run calibrated the set or only judged the words it holds (`--verify`).
enum class CalibrationMode { Calibrate, Verify };

struct CalibrationResult {
    CalibrationMode mode = CalibrationMode::Calibrate;
    bool passed = false;
    std::string failure;  // a failure of the run as a whole (the set or the meter); empty otherwise
    // The failure is the wire's: a command still failed after its repetitions. The run
    // reached no verdict on the panel.
    bool wireFailure = false;
    // The set left the fixture (its port gone, or silent) before its result: the run
    // reached no verdict, and the set holds the words as far as it acknowledged them.
    bool setLeft = false;
    // The FailureKind word of the failure of the run as a whole; empty for none, or for
    // a run a stop signal ended.
    std::string_view failureKind{};
    unsigned repetitions = 0;                    // of the whole session, the colour temperatures' among them
    std::vector<SetReconnection> reconnections;  // in order
    // The colour temperatures started (their words read), in order; the last is the one
    // in progress when the run ended early.
    std::vector<TemperatureResult> temperatures;
    std::vector<SourceCheck> copies;
    // The meter's repeatability the verdict counted on, and where it came from.
    StatedRepeatability meterNoise;
    // How the meter's readings were corrected to the plant's reference
    // (MeterCorrection::describe); null when they were taken as read.
    nlohmann::json meterCorrection;
};

// A colour temperature's or a copy's: pass, fail or incomplete.
inline std::string_view verdictOf(bool passed, bool incomplete) {
    return passed ? SetVerdict::pass : incomplete ? SetVerdict::incomplete : SetVerdict::fail;
}
inline std::string_view verdictOf(const TemperatureResult& result) {
    return verdictOf(result.passed, result.incomplete);
}
inline std::string_view verdictOf(const SourceCheck& check) {
    return verdictOf(check.passed, check.incomplete);
}
// The set's, by SetVerdict's rule: the report, the board and the store all say this.
std::string_view verdictOf(const CalibrationResult& result);

// The set's failure kind: the run's when it failed as a whole, otherwise that of its
// first colour temperature or copy that failed; empty when it passed, or was stopped.
std::string_view failureKindOf(const CalibrationResult& result);

// "calibrate" or "verify".
inline const char* modeName(CalibrationMode mode) {
    return mode == CalibrationMode::Verify ? "verify" : "calibrate";
}
