#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "MeterDrift.h"
#include "WireFaultPlan.h"

// The command line of tavo-tv-sim. Each way of running (the console, the factory flow,
// writing a sample medium) reads its own options from here; a new option is one field
// and one line in parse().
struct SimOptions {
    std::string setDir;
    std::string stationLink;
    std::string factoryFlow;
    std::string sampleMedium;
    bool wirePacing = false;
    WireFaultPlan wireFaults;
    // The console's start line goes on to the station, as a real set's boot does.
    bool announceStart = false;
    // The white-balance words are kept in the set folder from one run to the next.
    bool persistWords = false;
    std::optional<std::uint64_t> panelSeed;
    std::string meterClass = "analyser";
    // Overrides the class's scatter: σ of x and y at 100 cd/m², growing as 1/√Y below.
    std::optional<double> meterNoise;
    // None: the meter's integration time for the field (PanelMeter::readTime).
    std::optional<std::chrono::milliseconds> meterLatency = std::chrono::milliseconds(0);
    // The seed of the meter's own systematic error; none: the meter reads the true light.
    std::optional<std::uint64_t> meterBias;
    std::optional<MeterDrift> meterDrift;

    // The options of a command line, paths as given. Nothing when the command line is
    // done with: help or the version was printed (status 0), or a usage error was told
    // on standard error (status 2); exitStatus then says which.
    static std::optional<SimOptions> parse(int argc, char** argv, int& exitStatus);
};
