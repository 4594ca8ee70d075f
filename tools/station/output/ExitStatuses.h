#pragma once

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "CalibrationResult.h"
#include "StationError.h"

// How a run's ending becomes the station's exit status, in one place for every
// subcommand and for the records (docs/station.md's table; "--help" and "calibrate --help"
// list the numbers).
class ExitStatuses {
public:
    // The records' name of a status: "done", "refused", "usage", "no-reply",
    // "port-failure", "unexpected-reply", "interrupted".
    static std::string_view name(ExitStatus status);
    // The process's exit status: 128 + the signal for a stop signal.
    static int process(ExitStatus status);

    // Equipment that could not be opened: a spec that names none is a usage error, a
    // meter that fails a refusal.
    static ExitStatus ofEquipment(const std::exception& error);
    // A calibration: Done when it passed and its outputs were written (a pass whose
    // report is lost is no pass); Interrupted when a stop signal ended it, whichever
    // wait it ended (the set's, the meter's); the status of the command that failed
    // when the set or the port ended it; otherwise Refused (a verdict "fail", a meter
    // that failed, an output that could not be written).
    static ExitStatus ofCalibration(const CalibrationResult& result, std::optional<ExitStatus> failedCommand,
                                    bool outputsLost);
    // A line: Done when every set was done, Interrupted when a stop signal ended one,
    // otherwise Refused, whatever each failed set's own status.
    static ExitStatus ofLine(const std::vector<ExitStatus>& sets);
};
