/*
 * Starts tavo-tv-sims with a number of simulated sets, loads their entries from the line file it
 * writes, and stops it on destruction. A thread reads the launcher's output meanwhile, since a
 * full pipe would block its writer.
 */
#include "SimulatedLine.h"

#include <csignal>

#include <fstream>
#include <stdexcept>

#include "TavoToolPaths.h"

namespace tavobench {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> launcherArguments(const tavotest::TempFolder& folder, const std::string& name,
                                           unsigned count, const std::vector<std::string>& options,
                                           const std::string& lineFile) {
    std::vector<std::string> arguments{std::to_string(count), "--dir", folder / name, "--line-file",
                                       lineFile};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

}  // namespace

std::vector<std::string> wireSpeedOptions() {
    return {"--wire-pacing", "--meter-latency", std::to_string(simulatedMeterLatencyMs)};
}

// The launcher's arguments use lineFile_, so that member must be initialised first.
SimulatedLine::SimulatedLine(const tavotest::TempFolder& folder, const std::string& name, unsigned count,
                             const std::vector<std::string>& options)
    : lineFile_(folder / (name + ".json")),
      launcher_(TAVO_TV_SIMS_PROGRAM, launcherArguments(folder, name, count, options, lineFile_)) {
    if (!launcher_.waitForLine("sets running: " + std::to_string(count), 120s))
        throw std::runtime_error("tavo-tv-sims did not start: " + launcher_.errorOutput());
    // Read only after the launcher has reported its sets running.
    std::ifstream file(lineFile_);
    sets_ = nlohmann::json::parse(file)["sets"];
    // Until the launcher's output ends, after the sets have stopped.
    drain_ = std::thread([this] {
        while (launcher_.readLine(24h)) {
        }
    });
}

// The signal comes first because drain_ ends only with the launcher's output; joining before it
// would hang.
SimulatedLine::~SimulatedLine() {
    launcher_.signal(SIGTERM);
    drain_.join();
    launcher_.wait(30s);
}

}  // namespace tavobench
