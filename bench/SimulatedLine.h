#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace tavobench {

// The simulated sets' meters take this long a reading.
constexpr int simulatedMeterLatencyMs = 200;

// The line's recipe (Δu′v′ 0.0015 / 0.003), with no settle time.
inline const std::string lineRecipeText = R"({"reference_source": 3, "copy_to_sources": [0, 1, 2],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "settle_ms": 0,
  "colour_temperatures": [
    {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}},
    {"choice": 1, "target": {"x": 0.3127, "y": 0.3290}, "tolerance_duv": {"gain": 0.0015, "offset": 0.003}}]})";

// tavo-tv-sims with count fresh sets at wire speed in the folder's subfolder name, each
// with a meter, until it is destroyed. Set K has the panel seed K, so fresh sets of the
// same count or a larger one start alike.
class SimulatedLine {
public:
    SimulatedLine(const tavotest::TempFolder& folder, const std::string& name, unsigned count);
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine&) = delete;
    SimulatedLine& operator=(const SimulatedLine&) = delete;

    const std::string& lineFile() const { return lineFile_; }
    const nlohmann::json& sets() const { return sets_; }

private:
    std::string lineFile_;
    toolstest::ChildProcess launcher_;
    nlohmann::json sets_;
};

}  // namespace tavobench
