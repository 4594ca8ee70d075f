#include "CalibrationResult.h"

std::string_view verdictOf(const CalibrationResult& result) {
    // Its set went before its result: whatever was judged, the set was not finished.
    if (result.setLeft) return SetVerdict::incomplete;
    std::vector<std::string_view> parts;
    for (const TemperatureResult& temperature : result.temperatures) parts.push_back(verdictOf(temperature));
    for (const SourceCheck& copy : result.copies) parts.push_back(verdictOf(copy));
    return SetVerdict::of(parts, !result.temperatures.empty(), !result.failure.empty());
}
