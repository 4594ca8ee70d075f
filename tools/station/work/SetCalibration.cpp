/*
 * Runs one set's calibration or verification in two stages. The first, attempt(), unlocks the set,
 * runs the loop and settles how it ended; the second, finish(), names the kind of failure, writes
 * the outputs, works out the exit status and logs the result. The stages are separate so that a
 * caller can look at a lost set before anything but its readings is written. The optional log,
 * record and callbacks have to be set before the first stage, which uses them as readings arrive.
 */
#include "SetCalibration.h"

#include <stdexcept>
#include <utility>

#include "CalibrationPlot.h"
#include "CalibrationReport.h"
#include "ExitStatuses.h"
#include "FailureKind.h"
#include "StationLink.h"
#include "StopSignal.h"
#include "VerifyCalibrator.h"

// All five are kept by reference and must outlive this object.
SetCalibration::SetCalibration(Station& station, const StationSecrets& secrets, const Recipe& recipe,
                               Meter& meter, PatternGenerator& pattern)
    : station_(station), secrets_(secrets), recipe_(recipe), meter_(meter), pattern_(pattern) {}

void SetCalibration::record(JsonLog& log, std::string set) {
    // The observer gets its own copy of the name before set is moved from below.
    station_.observe(log.commands(set));
    log_ = &log;
    set_ = std::move(set);
}

SetCalibration::Attempt SetCalibration::attempt(const Outputs& outputs, bool noticeLoss) {
    Attempt attempt;
    // One link serves the whole attempt, so its failure, repetitions and loss can still be asked
    // for after the calibrator has ended.
    StationLink link(station_, secrets_, onRepetition_);
    const auto onReading = [this, &outputs](const CalibrationReading& reading) {
        if (log_) log_->write(set_, "reading", CalibrationReport::reading(reading));
        if (outputs.record) outputs.record->reading(reading);
        if (onReading_) onReading_(reading);
    };
    try {
        link.unlock();
        Calibrator::Options options;
        options.meterNoise = StatedRepeatability::of(meter_, recipe_);
        options.repeatability = repeatability_;
        options.meterKind = meterKind_;
        options.lineLuminance = lineLuminance_;
        if (mode_ == CalibrationMode::Verify) {
            attempt.result = VerifyCalibrator(recipe_, link, meter_, pattern_, onReading, options).run();
        } else {
            options.learnt = learnt_;
            Calibrator calibrator(recipe_, link, meter_, pattern_, onReading, options);
            attempt.result = calibrator.run();
            attempt.taught = calibrator.taught();
        }
    } catch (const LinkError& error) {
        // The throw left attempt.result as it was made, so the mode has to be filled in here for
        // the report.
        attempt.result.mode = mode_;
        attempt.result.failure = error.what();
    }
    // Runs before the tests below because it may change the result: a set it marks as left is
    // neither probed for loss nor blamed on the wire.
    if (checkEnd_) checkEnd_(attempt.result, station_);
    // A run that completed with a bad verdict has no failure text and so is not a failed run here.
    const bool failed = !attempt.result.passed && !attempt.result.failure.empty() && !attempt.result.setLeft;
    if (noticeLoss && failed && StopSignal::received() == 0 && lost(link)) {
        attempt.setLost = true;
        attempt.setRestarted = link.setRestarted();
        // What the meter said of it is the set's going, not the meter's fault.
        attempt.result.failure = link.failedBecause();
        attempt.result.failureKind = {};
    }
    // Counted after lost(), whose unlock may itself be repeated or fail; the failed command is
    // read after it for the same reason.
    countRepetitions(attempt.result, link);
    attempt.failedCommand = link.failure();
    return attempt;
}

bool SetCalibration::lost(StationLink& link) {
    // A command that has already failed tells enough. Otherwise the failure came from elsewhere,
    // such as the meter, and unlocking again serves as the question whether the set still answers.
    if (link.failure()) return link.setLost();
    try {
        link.unlock();
        return false;
    } catch (const LinkError&) {
        return link.setLost();
    }
}

SetCalibration::Ending SetCalibration::finish(Attempt attempt, const Outputs& outputs) const {
    Ending ending;
    ending.result = std::move(attempt.result);
    // Set before write(), so that the report and the record carry the kind, the correction and the
    // meter's serial.
    ending.result.failureKind = runFailureKind(ending.result, attempt.failedCommand);
    ending.taught = std::move(attempt.taught);
    ending.result.meterCorrection = meterCorrection_;
    if (outputs.record) outputs.record->meterSerial(meter_.identity().serial);
    ending.problems = write(ending.result, outputs);
    // The store's word is asked for only after write() has handed the result to the record.
    if (outputs.record) ending.store = outputs.record->store();
    // Needs the problems from write(), since an output that could not be written counts in the
    // status.
    ending.status =
        ExitStatuses::ofCalibration(ending.result, attempt.failedCommand, !ending.problems.empty());
    if (log_) recordResult(*log_, set_, ending, outputs);
    return ending;
}

void SetCalibration::countRepetitions(CalibrationResult& result, const StationLink& link) {
    result.repetitions = link.repetitions();
    // The link counts by colour temperature, so each result looks up its own share by its choice.
    for (TemperatureResult& temperature : result.temperatures)
        temperature.repetitions = link.repetitionsAt(temperature.choice);
    // A set that left took its wire with it: that is no fault of the wire's.
    result.wireFailure = !result.passed && !result.failure.empty() && link.wireFailed() && !result.setLeft;
}

std::string_view SetCalibration::runFailureKind(const CalibrationResult& result,
                                                std::optional<ExitStatus> failedCommand) {
    // A set gone and a wire that stayed bad are the result's own (failureKindOf).
    if (result.failure.empty() || StopSignal::received() != 0) return {};
    // A kind the result already has wins over one drawn from the failed command.
    if (!result.failureKind.empty()) return result.failureKind;
    if (failedCommand == ExitStatus::Refused) return FailureKind::refused;
    // No reply, a reply of no shape the command has, or the port itself.
    if (failedCommand) return FailureKind::port;
    return {};
}

// The plot first, so that the report and the store say when it could not be written.
std::vector<std::string> SetCalibration::write(const CalibrationResult& result, const Outputs& outputs) {
    // Each output has its own try, so a plot that fails does not stop the report. Its message is
    // already in problems when the report is made.
    std::vector<std::string> problems;
    try {
        if (!outputs.plot.empty()) CalibrationPlot(result).write(outputs.plot);
    } catch (const std::runtime_error& error) {
        problems.emplace_back(error.what());
    }
    try {
        if (outputs.record) {
            // The plot's message goes in with the call, and the list returned replaces this one.
            problems = outputs.record->keep(result, outputs.report, problems);
        } else if (!outputs.report.empty()) {
            CalibrationReport(result, problems).write(outputs.report);
        }
    } catch (const std::runtime_error& error) {
        problems.emplace_back(error.what());
    }
    return problems;
}

void SetCalibration::recordResult(JsonLog& log, const std::string& set, const Ending& ending,
                                  const Outputs& outputs) {
    const nlohmann::json report = CalibrationReport(ending.result).json();
    // Each temperature is a copy, so erasing from it leaves the report whole.
    for (nlohmann::json temperature : report["colour_temperatures"]) {
        // Its readings have had records of their own.
        temperature.erase("path");
        log.write(set, "temperature", std::move(temperature));
    }
    for (const nlohmann::json& copy : report["copies"]) log.write(set, "copy", copy);
    std::string problem = ending.result.failure;
    // Joins everything into one text: failure "no reply" and problem "disk full" give "no reply;
    // disk full", and with no failure the first problem stands without a separator.
    for (const std::string& more : ending.problems) problem += (problem.empty() ? "" : "; ") + more;
    nlohmann::json result = JsonLog::ending(ending.status, problem);
    result["mode"] = report["mode"];
    result["verdict"] = report["verdict"];
    // Asked for first because reading an absent key of a const json object with [] is undefined.
    if (report.contains("failure_kind")) result["failure_kind"] = report["failure_kind"];
    result["repetitions"] = report["repetitions"];
    if (!outputs.report.empty()) result["report"] = outputs.report;
    if (!outputs.plot.empty()) result["plot"] = outputs.plot;
    if (outputs.record) {
        result["run"] = outputs.record->runUuid();
        result["store"] = ending.store;
    }
    log.write(set, "result", std::move(result));
}
