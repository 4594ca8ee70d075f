#include "CalibrationResult.h"

#include "FailureKind.h"

std::string_view verdictOf(const CalibrationResult& result) {
    // Its set went before its result: whatever was judged, the set was not finished.
    if (result.setLeft) return SetVerdict::incomplete;
    std::vector<std::string_view> parts;
    for (const TemperatureResult& temperature : result.temperatures) parts.push_back(verdictOf(temperature));
    for (const SourceCheck& copy : result.copies) parts.push_back(verdictOf(copy));
    return SetVerdict::of(parts, !result.temperatures.empty(), !result.failure.empty());
}

std::string_view failureKindOf(const CalibrationResult& result) {
    if (result.passed) return {};
    // A set gone, or a wire that stayed bad, is what ended the run whatever failed in it.
    if (result.setLeft) return FailureKind::setLeft;
    if (result.wireFailure) return FailureKind::wire;
    if (!result.failureKind.empty()) return result.failureKind;
    for (const TemperatureResult& temperature : result.temperatures) {
        if (!temperature.failureKind.empty()) return temperature.failureKind;
    }
    for (const SourceCheck& copy : result.copies) {
        if (!copy.failureKind.empty()) return copy.failureKind;
    }
    return {};
}
