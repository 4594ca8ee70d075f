#pragma once

#include <string>

#include "Equipment.h"
#include "JsonLog.h"
#include "LevelLuminance.h"
#include "LineBoard.h"
#include "LineFile.h"
#include "RepeatabilityPool.h"
#include "ResultsRecorder.h"
#include "RunIdentity.h"
#include "SetCalibration.h"
#include "Station.h"
#include "StationLearning.h"
#include "StationSecrets.h"

// What every fixture of a continuous line shares.
struct FixtureLine {
    const RunIdentity& run;
    const StationSecrets& secrets;
    unsigned baud;
    Station::Options session;
    std::string reportDir;
    StationLearning* learning;  // none when null
    // Where the meter's repeatability is measured on the first sets of each kind of
    // meter (--measure-repeatability); not measured when null.
    RepeatabilityPool* repeatability;
    LevelLuminance& luminance;
    ResultsRecorder& recorder;
    LineBoard& board;
    JsonLog* log;
};

// One set's calibration at a fixture, as a batch line calibrates each of its sets, with a
// set id of its own in the run (FIXTURE-N) where a batch line's set has its name, and its
// report in DIR/FIXTURE/<start time>-<serial>.json, never over another. A set that fails
// and does not answer within leave_after (or whose port has gone) has left before its
// result: incomplete, failure kind set-left.
class FixtureSet {
public:
    struct Set {
        std::string id;
        std::string serial;    // empty when none was scanned
        std::string noSerial;  // why there is none
    };

    // row: the fixture's on the board.
    FixtureSet(const LineFile::Set& fixture, const FixtureLine& line, std::size_t row, Set set);

    // Over the fixture's port, open (none: it could not be opened, which the calibration
    // reports). equipment: the meter already opened; none: the job opens it (and reports
    // why not).
    SetCalibration::Ending run(Port* port, std::optional<Equipment> equipment);
    const std::string& report() const { return report_; }

    // The serial as it may stand in a file name: letters, digits, ".", "_" and "-" kept,
    // anything else "_"; "no-serial" for none.
    static std::string fileSafe(const std::string& serial);

private:
    // The report's path, with "-2", "-3"... before ".json" when the name is taken.
    std::string freshReport() const;
    void checkLeft(CalibrationResult& result, Station& station) const;

    const LineFile::Set& fixture_;
    const FixtureLine& line_;
    const std::size_t row_;
    Set set_;
    std::string report_;
};
