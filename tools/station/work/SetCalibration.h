#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CalibrationResult.h"
#include "Calibrator.h"
#include "CommandRepeater.h"
#include "ExitStatuses.h"
#include "JsonLog.h"
#include "LevelLuminance.h"
#include "Meter.h"
#include "PanelLearning.h"
#include "Recipe.h"
#include "RepeatabilityPool.h"
#include "SetRecord.h"
#include "Station.h"
#include "StationLink.h"
#include "StationSecrets.h"

// The calibration of one set over its station session, the core of `calibrate` (and of
// each set of a line run): unlocks the set, runs the closed loop with the meter and the
// pattern generator, writes the report and the plot asked for and works out the exit
// status. It never throws: whatever goes wrong ends in the result's failure, and the
// report is written all the same, so that a line controller never loses a result.
class SetCalibration {
public:
    struct Outputs {
        std::string report;  // JSON report file; empty for none
        std::string plot;    // SVG file; empty for none
        // The set in its run: the report then carries the run, the recipe and the set,
        // and the result goes into the results store too. None: the report alone.
        SetRecord* record = nullptr;
    };

    struct Ending {
        CalibrationResult result;
        // As ExitStatuses::ofCalibration gives it, or for a run that ended before the
        // set was reached, as its equipment or its port ended it.
        ExitStatus status = ExitStatus::Refused;
        std::vector<std::string> problems;  // outputs that could not be written
        std::string store;                  // the results store's word, with a record
        // What the set taught the sets after it: only a calibration that passed teaches.
        std::optional<PanelLearning::Set> taught;

        // 128 + N for a stop signal.
        int exitStatus() const { return ExitStatuses::process(status); }
    };

    // One calibration over the session, before its outputs are written: how it ended,
    // the failed command's status (StationLink::failure) and whether it ended because
    // the set went away (StationLink::setLost).
    struct Attempt {
        CalibrationResult result;
        std::optional<ExitStatus> failedCommand;
        std::optional<PanelLearning::Set> taught;
        bool setLost = false;
        bool setRestarted = false;  // it wrote its start line (StationLink::setRestarted)
    };

    SetCalibration(Station& station, const StationSecrets& secrets, const Recipe& recipe, Meter& meter,
                   PatternGenerator& pattern);

    // Called with each reading as it is taken.
    void onReading(Calibrator::ReadingCallback callback) { onReading_ = std::move(callback); }
    // Told of each command sent again (StationLink.h).
    void onRepetition(CommandRepeater::Notice notice) { onRepetition_ = std::move(notice); }
    // Verify: judge the words the set holds and write none (VerifyCalibrator.h).
    void setMode(CalibrationMode mode) { mode_ = mode; }
    // Measure the meter's repeatability into pool, or take what it holds for this kind of
    // meter (Calibrator::Options::repeatability).
    void measureRepeatability(RepeatabilityPool& pool, std::string meterKind) {
        repeatability_ = &pool;
        meterKind_ = std::move(meterKind);
    }
    // The line's luminance of each level, for the placement check.
    void shareLuminance(LevelLuminance& line) { lineLuminance_ = &line; }
    // What earlier sets taught, for this set's first guess (Calibrator::Options::learnt).
    void learnFrom(std::optional<PanelLearning> learnt) { learnt_ = std::move(learnt); }
    // Told how the run ended before anything is written, the session still open: a
    // continuous line finds there whether the set left before its result.
    using EndCheck = std::function<void(CalibrationResult& result, Station& station)>;
    void checkEnd(EndCheck check) { checkEnd_ = std::move(check); }
    // How the meter's readings are corrected, for the result (MeterCorrection::describe).
    void noteMeterCorrection(nlohmann::json note) { meterCorrection_ = std::move(note); }
    // Writes the set's records to log: every command of the session (this replaces the
    // station's observer), every reading, then one a colour temperature and a copy, then
    // the result.
    void record(JsonLog& log, std::string set);

    Ending run(const Outputs& outputs) { return finish(attempt(outputs, false), outputs); }

    // Calibrates and writes nothing but the readings to the record. With noticeLoss, a run that failed
    // otherwise than by the link (its meter) asks the set once more whether it is there: a meter that dies
    // with the set is not to be blamed for it.
    Attempt attempt(const Outputs& outputs, bool noticeLoss);
    // Writes the outputs asked for and the records of the attempt's ending.
    Ending finish(Attempt attempt, const Outputs& outputs) const;

    // Writes the outputs asked for, the plot first, and keeps the result in its record,
    // the report and the record naming what could not be written; returns a message for
    // each output that could not be written.
    static std::vector<std::string> write(const CalibrationResult& result, const Outputs& outputs);
    // The FailureKind of a run that failed as a whole, by what ended it: the meter, or the
    // set's command that failed (refused, or its port). None when a stop signal ended it.
    static std::string_view runFailureKind(const CalibrationResult& result,
                                           std::optional<ExitStatus> failedCommand);
    // The ending's records: "temperature", "copy" and "result" (with a record, its run
    // and the store's word).
    static void recordResult(JsonLog& log, const std::string& set, const Ending& ending,
                             const Outputs& outputs);

private:
    static bool lost(StationLink& link);
    static void countRepetitions(CalibrationResult& result, const StationLink& link);

    Station& station_;
    const StationSecrets& secrets_;
    const Recipe& recipe_;
    Meter& meter_;
    PatternGenerator& pattern_;
    Calibrator::ReadingCallback onReading_;
    CommandRepeater::Notice onRepetition_;
    JsonLog* log_ = nullptr;
    std::string set_;
    CalibrationMode mode_ = CalibrationMode::Calibrate;
    RepeatabilityPool* repeatability_ = nullptr;
    std::string meterKind_;
    LevelLuminance* lineLuminance_ = nullptr;
    std::optional<PanelLearning> learnt_;
    EndCheck checkEnd_;
    nlohmann::json meterCorrection_;
};
