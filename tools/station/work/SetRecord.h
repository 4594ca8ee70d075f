#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "CalibrationResult.h"
#include "ResultsRecorder.h"
#include "RunIdentity.h"

// One set of a run as its report and the results store know it: the run it belongs
// to, its set id, name, serial and port, when it started and ended, its meter, and the store's
// word on its result. Used by the set's own thread alone.
class SetRecord {
public:
    struct Set {
        std::string name;
        std::string serial;  // empty when none is given
        std::string port;
        RunIdentity::Meter meter;
        std::string id{};  // unique in the run; empty: the name, as a batch line's sets
        // Why a set calibrated on a fixture has no serial (its scan did not come); empty
        // otherwise.
        std::string noSerial = {};
    };

    SetRecord(const RunIdentity& run, ResultsRecorder& recorder, Set set);

    // Stamps the set's start and begins its row in the store.
    void start();
    // The set's progress after each reading.
    void reading(const CalibrationReading& reading);
    // The meter's serial number, when it gives one.
    void meterSerial(const std::string& serial);

    // The result kept: the report at path first (none when path is empty), then in the
    // store in one write, then the report again with the store's word. problems: what
    // the run could not write before, which the report and the store carry beside the
    // verdict, the store's copy also a report that could not be written. Returns them
    // with a message for each time the report could not be written.
    std::vector<std::string> keep(const CalibrationResult& result, const std::string& path,
                                  std::vector<std::string> problems = {});

    // The report's JSON with this set's run, recipe, set and store.
    nlohmann::json report(const CalibrationResult& result,
                          const std::vector<std::string>& problems = {}) const;
    const std::string& runUuid() const { return run_.uuid(); }
    const std::string& setId() const { return set_.id.empty() ? set_.name : set_.id; }
    // As ResultsRecorder::finishSet gives it; "pending" until the result is kept.
    const std::string& store() const { return store_; }

private:
    const RunIdentity& run_;
    ResultsRecorder& recorder_;
    Set set_;
    std::string started_;
    std::string ended_;
    std::string store_ = "pending";
    SetProgress progress_;
};
