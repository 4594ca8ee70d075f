#include "SetRecord.h"

#include <stdexcept>

#include "CalibrationReport.h"
#include "IsoTime.h"
#include "SetVerdict.h"
#include "StatedRepeatability.h"
#include "WholeFile.h"

SetRecord::SetRecord(const RunIdentity& run, ResultsRecorder& recorder, Set set)
    : run_(run), recorder_(recorder), set_(std::move(set)) {}

void SetRecord::start() {
    started_ = IsoTime::now();
    SetRow row;
    row.runUuid = run_.uuid();
    row.id = setId();
    row.line = run_.line();
    row.name = set_.name;
    row.serial = set_.serial;
    row.port = set_.port;
    row.started = started_;
    row.verdict = SetVerdict::running;
    progress_.state = "waiting";
    progress_.at = started_;
    row.progress = progress_;
    recorder_.beginSet(row);
}

void SetRecord::reading(const CalibrationReading& reading) {
    progress_.state = reading.copyCheck ? "copying" : "calibrating";
    progress_.temperature = reading.choice;
    if (!reading.copyCheck) ++progress_.readings;
    progress_.lastDuv = reading.duv;
    progress_.at = IsoTime::now();
    recorder_.progress(run_.uuid(), setId(), progress_);
}

void SetRecord::meterSerial(const std::string& serial) { set_.meter.serial = serial; }

nlohmann::json SetRecord::report(const CalibrationResult& result,
                                 const std::vector<std::string>& problems) const {
    RunIdentity::Meter meter = set_.meter;
    // The class the verdict counted on, once the meter or the recipe told it.
    if (result.meterNoise.source != StatedRepeatability::defaultSource)
        meter.className = result.meterNoise.figures.name;
    nlohmann::json set = {
        {"id", setId()}, {"name", set_.name}, {"port", set_.port}, {"started", started_}, {"ended", ended_}};
    if (!set_.serial.empty()) set["serial"] = set_.serial;
    if (!set_.noSerial.empty()) set["no_serial"] = set_.noSerial;
    nlohmann::json report = CalibrationReport(result, problems).json();
    report["run"] = run_.json(meter);
    report["recipe"] = nlohmann::json::parse(run_.recipe().canonicalText);
    report["set"] = std::move(set);
    report["store"] = store_;
    return report;
}

std::vector<std::string> SetRecord::keep(const CalibrationResult& result, const std::string& path,
                                         std::vector<std::string> problems) {
    ended_ = IsoTime::now();
    const std::vector<std::string> before = problems;
    const auto write = [&](const nlohmann::json& report) {
        if (path.empty()) return;
        try {
            WholeFile::write(path, report.dump(2) + "\n");
        } catch (const std::runtime_error& error) {
            problems.emplace_back(error.what());
        }
    };
    // Off, the word is there at once; otherwise the report waits on disk, "pending",
    // while the store writes it: a store that failed before is tried again at each set.
    store_ = recorder_.off() ? "off" : "pending";
    write(report(result, before));
    if (recorder_.off()) return problems;
    nlohmann::json stored = report(result, problems);
    stored["store"] = "written";
    store_ = recorder_.finishSet(stored);
    // A report that could not be written once is not tried again.
    if (problems.size() == before.size()) write(report(result, before));
    return problems;
}
