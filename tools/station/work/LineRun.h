#pragma once

#include <string>
#include <vector>

#include "JsonLog.h"
#include "LineBoard.h"
#include "LineFile.h"
#include "Recipe.h"
#include "SetCalibration.h"
#include "Station.h"
#include "StationLearning.h"
#include "StationSecrets.h"

// The calibration of every set of a line at once: each set on a thread of its own with
// its own port, session, link and meter, so that a slow or failing set never holds up
// another. Each set's report goes to DIR/NAME.json, written whole, also when the set
// failed (its port, its meter, a silence). A stop signal ends every set at its next
// wait: the one that first sees it passes it on to the others' threads, each writes
// its report and puts its port back.
class LineRun {
public:
    // What every set of the line shares.
    struct EverySet {
        unsigned baud;
        Station::Options session;
        std::string reportDir;
        // What the sets learn (`--learn`); none when null.
        StationLearning* learning = nullptr;
    };

    LineRun(std::vector<LineFile::Set> sets, const Recipe& recipe, const StationSecrets& secrets,
            EverySet everySet, LineBoard& board, JsonLog* log);

    // The endings, one a set, in the line file's order.
    std::vector<SetCalibration::Ending> run();

    // As ExitStatuses::ofLine gives it: 0 when every set passed, 128 + N after stop
    // signal N, otherwise 1.
    static int exitStatus(const std::vector<SetCalibration::Ending>& endings);
    // The line's own record: how many sets passed, the names of those that failed.
    static void recordLine(JsonLog& log, const std::vector<LineFile::Set>& sets,
                           const std::vector<SetCalibration::Ending>& endings);

private:
    std::string reportPath(const LineFile::Set& set) const;
    SetCalibration::Ending calibrate(std::size_t index);

    std::vector<LineFile::Set> sets_;
    const Recipe& recipe_;
    const StationSecrets& secrets_;
    EverySet everySet_;
    LineBoard& board_;
    JsonLog* log_;
};
