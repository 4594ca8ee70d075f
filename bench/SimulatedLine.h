#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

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

// What the sets of a line at wire speed are given: paced wires and meters of
// simulatedMeterLatencyMs a reading.
std::vector<std::string> wireSpeedOptions();

// tavo-tv-sims with count fresh sets in the folder's subfolder name, each with a meter
// and the options tavo-tv-sims passes on to every set, until it is destroyed. Set K has
// the panel seed K (unless the options say --first-seed), so fresh sets of the same
// count or a larger one start alike. What the sets print is read and let go, so that no
// set waits on a full pipe.
class SimulatedLine {
public:
    SimulatedLine(const tavotest::TempFolder& folder, const std::string& name, unsigned count,
                  const std::vector<std::string>& options = wireSpeedOptions());
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine&) = delete;
    SimulatedLine& operator=(const SimulatedLine&) = delete;

    const std::string& lineFile() const { return lineFile_; }
    const nlohmann::json& sets() const { return sets_; }

private:
    std::string lineFile_;
    toolstest::ChildProcess launcher_;
    nlohmann::json sets_;
    std::thread drain_;
};

}  // namespace tavobench
