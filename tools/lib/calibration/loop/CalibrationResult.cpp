#include "CalibrationResult.h"

std::string_view verdictOf(const CalibrationResult& result) {
    std::vector<std::string_view> parts;
    for (const TemperatureResult& temperature : result.temperatures) parts.push_back(verdictOf(temperature));
    for (const SourceCheck& copy : result.copies) parts.push_back(verdictOf(copy));
    return SetVerdict::of(parts, !result.temperatures.empty(), !result.failure.empty());
}
