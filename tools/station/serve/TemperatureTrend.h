#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "ResultsStore.h"

// Each colour temperature's final words and final Δu′v′ over the sets, oldest first, as
// the page draws them: a step in the words shows a new panel lot, and the Δu′v′ against
// the tolerance how close the line runs to failing. A colour temperature is its choice,
// target and tolerances, as the results summary counts it: a recipe that changes a
// tolerance starts a new one.
class TemperatureTrend {
public:
    // rows: newest set first, as the store gives them.
    static nlohmann::json json(const std::vector<TemperatureRow>& rows);
};
