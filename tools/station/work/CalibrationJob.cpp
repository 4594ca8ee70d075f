/*
 * Takes one set through as many sessions as it needs: each opens what was not handed in,
 * calibrates, and either ends the job or waits for a lost set and starts over. Counts from earlier
 * sessions are kept in carried_ and added to each attempt's result before it is finished, so the
 * outputs cover the whole run. A meter or port failure takes a shorter way out that still writes
 * the outputs. Callbacks, equipment and options must be set before run().
 */
#include "CalibrationJob.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>

#include "CorrectedMeter.h"
#include "Equipment.h"
#include "ExitStatuses.h"
#include "FailureKind.h"
#include "SerialPort.h"

CalibrationJob::CalibrationJob(Set set, const Recipe& recipe, const StationSecrets& secrets, JsonLog* log)
    : set_(std::move(set)), recipe_(recipe), secrets_(secrets), log_(log) {}

// The record is started once, however many sessions follow, and carried_ is cleared so that a
// second run counts from zero. An empty ending from calibrateOnce() means the set came back and
// another session is due.
SetCalibration::Ending CalibrationJob::run() {
    if (set_.outputs.record) set_.outputs.record->start();
    carried_ = {};
    std::optional<SetCalibration::Ending> ending;
    while (!ending) ending = calibrateOnce();
    return std::move(*ending);
}

std::optional<SetCalibration::Ending> CalibrationJob::calibrateOnce() {
    Equipment equipment;
    try {
        // Equipment handed in is used again in each session; otherwise it is opened anew each time
        // round.
        equipment = equipment_ ? *equipment_ : Equipment::open(set_.meter, set_.pattern, onMeterRetry_);
    } catch (const std::exception& error) {
        return endBeforeTheSet(ExitStatuses::ofEquipment(error), error.what(), FailureKind::meter);
    }
    // A meter that may not be used is refused before the set hears anything.
    nlohmann::json correction;
    std::shared_ptr<Meter> meter;
    try {
        meter = correctedMeter(equipment.meter, correction);
    } catch (const MeterCorrectionError& error) {
        return endBeforeTheSet(ExitStatus::Usage, error.what(), FailureKind::meter);
    }
    // Held in an optional so that the port can be closed before the wait for the set, ahead of the
    // end of this scope.
    std::optional<SerialPort> opened;
    if (!port_) {
        try {
            opened.emplace(set_.port, set_.baud);
        } catch (const StationError& error) {
            return endBeforeTheSet(error.status(), error.what(), FailureKind::port);
        }
    }
    // A stream without a buffer discards what is written to it. It is declared before the station,
    // which may write to it, and so outlives it.
    std::ostream nowhere(nullptr);
    Station station(port_ ? *port_ : *opened, secrets_, set_.session, session_ ? *session_ : nowhere);
    SetCalibration calibration(station, secrets_, recipe_, *meter, *equipment.pattern);
    calibration.noteMeterCorrection(correction);
    calibration.onReading(onReading_);
    calibration.onRepetition(onRepetition_ ? onRepetition_
                                           : [](const std::string& line) { std::cerr << line << std::endl; });
    calibration.setMode(mode_);
    // The kind is taken from the equipment's own meter, not from the corrected one that the
    // calibration reads.
    if (repeatability_) calibration.measureRepeatability(*repeatability_, meterKind(*equipment.meter));
    if (lineLuminance_) calibration.shareLuminance(*lineLuminance_);
    calibration.learnFrom(learnt_);
    calibration.checkEnd(checkEnd_);
    if (log_) calibration.record(*log_, set_.name);
    // A fixture's port is the fixture's: a set gone from it has left, which the fixture
    // tells (checkEnd), and the next set is the fixture's to wait for.
    const bool awaitsReturn = !port_ && set_.reconnectWait.count() > 0;
    // With awaitsReturn false, losing the set is an ending like any other, and finish() follows
    // directly.
    SetCalibration::Attempt attempt = calibration.attempt(set_.outputs, awaitsReturn);
    // Comes before both finish() calls, so that the report has the totals and the earlier returns
    // whichever way the session ends.
    carryOver(attempt.result);
    if (!attempt.setLost) return calibration.finish(std::move(attempt), set_.outputs);
    // The old descriptor goes, and its lock with it, while the set is looked for anew;
    // the session sends nothing more, and its ending needs only the meter and the log.
    opened.reset();
    if (awaitReturn(attempt)) return std::nullopt;
    return calibration.finish(std::move(attempt), set_.outputs);
}

// Must run exactly once per attempt, since it adds the attempt's counts to the totals and writes
// the totals back. If choice 1 needed 2 repetitions in the first session and 3 in the second, the
// second result shows 5; a second call would count them twice.
void CalibrationJob::carryOver(CalibrationResult& result) {
    for (TemperatureResult& temperature : result.temperatures) {
        // A choice outside the table has no total to add to and keeps its own count.
        if (temperature.choice >= carried_.at.size()) continue;
        carried_.at[temperature.choice] += temperature.repetitions;
        temperature.repetitions = carried_.at[temperature.choice];
    }
    result.repetitions += carried_.repetitions;
    carried_.repetitions = result.repetitions;
    result.reconnections = carried_.reconnections;
}

bool CalibrationJob::awaitReturn(SetCalibration::Attempt& attempt) {
    // The list holds the returns so far, so with mostReturns of them this loss is number
    // mostReturns + 1, as the message says.
    if (carried_.reconnections.size() == SetReturn::mostReturns) {
        attempt.result.failure += "; the set went away " + std::to_string(SetReturn::mostReturns + 1) +
                                  " times: it is not waited for again";
        return false;
    }
    const std::string wait = std::to_string(set_.reconnectWait.count()) + " s";
    tell(set_.port + ": the set went away (" + attempt.result.failure + "); waiting up to " + wait +
         " for it to come back");
    if (log_)
        log_->write(set_.name, "lost",
                    {{"problem", attempt.result.failure}, {"wait_s", set_.reconnectWait.count()}});
    std::optional<SetReturn::Back> back;
    try {
        back = SetReturn(set_.port, set_.baud, secrets_, set_.session.timeout)
                   .await(set_.reconnectWait,
                          {attempt.failedCommand == ExitStatus::PortFailure, attempt.setRestarted});
    } catch (const StationError& error) {
        attempt.result.failure += "; stopped while waiting for the set to come back";
        // The stop ended the run, not the wire.
        attempt.result.wireFailure = false;
        // The error's status replaces that of the lost command, so the run ends with the status of
        // the stop.
        attempt.failedCommand = error.status();
        return false;
    }
    if (!back) {
        attempt.result.failure += "; waited " + wait + " for the set to come back: it did not";
        return false;
    }
    const double waited = std::chrono::duration<double>(back->waited).count();
    // Noted only once the set is really back. The next attempt's result gets it through
    // carryOver(), or through endBeforeTheSet() if the meter or port then can't be opened.
    carried_.reconnections.push_back({back->at, back->how, waited});
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", waited);
    // The line shows one decimal, 12.34 as "12.3"; the log and the report get the full figure.
    tell(set_.port + ": the set is back after " + seconds + " s (" + back->how +
         "): carrying on from the words it holds");
    if (log_) log_->write(set_.name, "back", {{"how", back->how}, {"at", back->at}, {"waited_s", waited}});
    return true;
}

void CalibrationJob::tell(const std::string& line) const {
    if (onReturn_) {
        onReturn_(line);
    } else {
        std::cerr << line << std::endl;
    }
}

std::shared_ptr<Meter> CalibrationJob::correctedMeter(const std::shared_ptr<Meter>& meter,
                                                      nlohmann::json& note) const {
    // Read once, so that the choice of matrix and its description judge its age at the same
    // moment.
    const auto now = std::chrono::system_clock::now();
    const MeterIdentity identity = MeterCorrection::identityOf(*meter, set_.meter, correction_.meterId);
    const std::optional<MeterMatrix> matrix =
        MeterCorrection::choose(identity, correction_, recipe_.matrixMaxAgeHours, now);
    // The note is written even when no matrix was chosen, so the record tells that case too; only
    // then is the meter returned as it came.
    note = MeterCorrection::describe(matrix, correction_, now);
    if (!matrix) return meter;
    return std::make_shared<CorrectedMeter>(meter, *matrix);
}

std::string CalibrationJob::meterKind(const Meter& meter) const {
    if (const auto told = meter.repeatability()) return "class " + told->name;
    // Takes the spec up to its first colon, or the whole of it when there is none, as substr
    // accepts npos for a length.
    return set_.meter.substr(0, set_.meter.find(':'));
}

// Can also end a later session, when the meter or port fails after the set's return, so the totals
// carried so far go into the result. The log comes last because it records the ending with its
// output problems and the store's answer already filled in.
SetCalibration::Ending CalibrationJob::endBeforeTheSet(ExitStatus status, const std::string& failure,
                                                       std::string_view kind) const {
    SetCalibration::Ending ending;
    ending.result.mode = mode_;
    ending.result.failure = failure;
    ending.result.failureKind = kind;
    ending.result.repetitions = carried_.repetitions;
    ending.result.reconnections = carried_.reconnections;
    ending.status = status;
    ending.problems = SetCalibration::write(ending.result, set_.outputs);
    if (set_.outputs.record) ending.store = set_.outputs.record->store();
    if (log_) SetCalibration::recordResult(*log_, set_.name, ending, set_.outputs);
    return ending;
}
