#include "CalibrationJob.h"

#include <iostream>
#include <optional>
#include <utility>

#include "CorrectedMeter.h"
#include "Equipment.h"
#include "ExitStatuses.h"
#include "SerialPort.h"

CalibrationJob::CalibrationJob(Set set, const Recipe& recipe, const StationSecrets& secrets, JsonLog* log)
    : set_(std::move(set)), recipe_(recipe), secrets_(secrets), log_(log) {}

SetCalibration::Ending CalibrationJob::run() {
    if (set_.outputs.record) set_.outputs.record->start();
    Equipment equipment;
    try {
        equipment = Equipment::open(set_.meter, set_.pattern, onMeterRetry_);
    } catch (const std::exception& error) {
        return endBeforeTheSet(ExitStatuses::ofEquipment(error), error.what());
    }
    // A meter that may not be used is refused before the set hears anything.
    nlohmann::json correction;
    std::shared_ptr<Meter> meter;
    try {
        meter = correctedMeter(equipment.meter, correction);
    } catch (const MeterCorrectionError& error) {
        return endBeforeTheSet(ExitStatus::Usage, error.what());
    }
    std::optional<SerialPort> port;
    try {
        port.emplace(set_.port, set_.baud);
    } catch (const StationError& error) {
        return endBeforeTheSet(error.status(), error.what());
    }
    std::ostream nowhere(nullptr);
    Station station(*port, secrets_, set_.session, session_ ? *session_ : nowhere);
    SetCalibration calibration(station, secrets_, recipe_, *meter, *equipment.pattern);
    calibration.noteMeterCorrection(correction);
    calibration.onReading(onReading_);
    calibration.onRepetition(onRepetition_ ? onRepetition_
                                           : [](const std::string& line) { std::cerr << line << std::endl; });
    calibration.setMode(mode_);
    if (repeatability_) calibration.measureRepeatability(*repeatability_, meterKind(*equipment.meter));
    if (lineLuminance_) calibration.shareLuminance(*lineLuminance_);
    calibration.learnFrom(learnt_);
    if (log_) calibration.record(*log_, set_.name);
    return calibration.run(set_.outputs);
}

std::shared_ptr<Meter> CalibrationJob::correctedMeter(const std::shared_ptr<Meter>& meter,
                                                      nlohmann::json& note) const {
    const auto now = std::chrono::system_clock::now();
    const MeterIdentity identity = MeterCorrection::identityOf(*meter, set_.meter, correction_.meterId);
    const std::optional<MeterMatrix> matrix =
        MeterCorrection::choose(identity, correction_, recipe_.matrixMaxAgeHours, now);
    note = MeterCorrection::describe(matrix, correction_, now);
    if (!matrix) return meter;
    return std::make_shared<CorrectedMeter>(meter, *matrix);
}

std::string CalibrationJob::meterKind(const Meter& meter) const {
    if (const auto told = meter.repeatability()) return "class " + told->name;
    return set_.meter.substr(0, set_.meter.find(':'));
}

SetCalibration::Ending CalibrationJob::endBeforeTheSet(ExitStatus status, const std::string& failure) const {
    SetCalibration::Ending ending;
    ending.result.mode = mode_;
    ending.result.failure = failure;
    ending.status = status;
    ending.problems = SetCalibration::write(ending.result, set_.outputs);
    if (set_.outputs.record) ending.store = set_.outputs.record->store();
    if (log_) SetCalibration::recordResult(*log_, set_.name, ending, set_.outputs);
    return ending;
}
