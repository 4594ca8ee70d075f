#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "JsonLog.h"
#include "LevelLuminance.h"
#include "LineBoard.h"
#include "LineFile.h"
#include "Recipe.h"
#include "RepeatabilityPool.h"
#include "ResultsRecorder.h"
#include "RunIdentity.h"
#include "SetCalibration.h"
#include "SetReturn.h"
#include "Station.h"
#include "StationLearning.h"
#include "StationSecrets.h"

// The calibration of every set of a line at once: each set on a thread of its own with
// its own port, session, link and meter, so that a slow or failing set never holds up
// another. Each set's report goes to DIR/NAME.json, written whole, also when the set
// failed (its port, its meter, a silence). A stop signal ends every set at its next
// wait: the one that first sees it passes it on to the others' threads, each writes
// its report and puts its port back. The run, and each set as it starts, goes into the
// results store, and each set's result when its report is written; the run's end waits
// for the store at most ResultsRecorder::endWait, and not at all after a stop signal.
class LineRun {
public:
    // What every set of the line shares.
    struct EverySet {
        unsigned baud;
        Station::Options session;
        std::string reportDir;
        // Measure the meter's repeatability on the first sets, pooled over the sets on
        // the same kind of meter (calibrate --measure-repeatability).
        bool measureRepeatability = false;
        // What the sets learn (`--learn`, or the store's); none when null.
        StationLearning* learning = nullptr;
        // How long a set that goes away mid-run is waited for (CalibrationJob::Set).
        std::chrono::seconds reconnectWait = SetReturn::defaultWait;
    };

    LineRun(std::vector<LineFile::Set> sets, const RunIdentity& run, const StationSecrets& secrets,
            EverySet everySet, LineBoard& board, JsonLog* log, ResultsRecorder& recorder);

    // The endings, one a set, in the line file's order.
    std::vector<SetCalibration::Ending> run();

    // As ExitStatuses::ofLine gives it: 0 when every set passed, 128 + N after stop
    // signal N (also one that came while the line's end waited for the store),
    // otherwise 1.
    static int exitStatus(const std::vector<SetCalibration::Ending>& endings);
    // The line's own record: how many sets passed, the names of those that failed, the
    // run's UUID and the results store's word.
    static void recordLine(JsonLog& log, const std::vector<LineFile::Set>& sets,
                           const std::vector<SetCalibration::Ending>& endings, const RunIdentity& run,
                           const std::string& store);
    // DIR/NAME.json: where the set's report goes.
    static std::string reportPath(const std::string& reportDir, const LineFile::Set& set);

private:
    SetCalibration::Ending calibrate(std::size_t index);

    std::vector<LineFile::Set> sets_;
    const RunIdentity& run_;
    const StationSecrets& secrets_;
    EverySet everySet_;
    LineBoard& board_;
    JsonLog* log_;
    RepeatabilityPool repeatability_;
    // Each passed set's luminance of each level: a set's first readings are checked
    // against the sets before it.
    LevelLuminance luminance_;
    ResultsRecorder& recorder_;
};
