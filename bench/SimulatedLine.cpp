/*
 * Runs the simulator process for as long as the object lives and loads the sets from the line file
 * named in its arguments.
 */
#include "SimulatedLine.h"

#include <signal.h>

#include <fstream>
#include <stdexcept>

#include "TavoToolPaths.h"

namespace tavobench {

using namespace std::chrono_literals;

// lineFile_ has to stay declared before launcher_, whose arguments read it during initialisation.
SimulatedLine::SimulatedLine(const tavotest::TempFolder& folder, const std::string& name, unsigned count)
    : lineFile_(folder / (name + ".json")),
      launcher_(TAVO_TV_SIMS_PROGRAM,
                {std::to_string(count), "--dir", folder / name, "--wire-pacing", "--meter-latency",
                 std::to_string(simulatedMeterLatencyMs), "--line-file", lineFile_}) {
    // The file is parsed only after this announcement. A throw from here on skips ~SimulatedLine,
    // leaving the process to launcher_'s own destructor.
    if (!launcher_.waitForLine("sets running: " + std::to_string(count), 120s))
        throw std::runtime_error("tavo-tv-sims did not start: " + launcher_.errorOutput());
    std::ifstream file(lineFile_);
    sets_ = nlohmann::json::parse(file)["sets"];
}

SimulatedLine::~SimulatedLine() {
    launcher_.signal(SIGTERM);
    launcher_.wait(30s);
}

}  // namespace tavobench
