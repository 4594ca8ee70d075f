#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SetFaults.h"

// What a conveyor runs: count fixtures, fixture F in the folder dir/fixtureF, each
// showing set after set. Set K of fixture F gets a panel seed and a wire seed of its
// own, derived from firstSeed (and wireSeed) with F and K.
struct ConveyorPlan {
    std::filesystem::path dir;
    std::string simulator;
    // This program, for the andon the line file gives each fixture.
    std::string self;
    std::vector<std::string> commonOptions;
    unsigned count = 0;
    std::uint64_t firstSeed = 1;
    std::optional<std::uint64_t> wireSeed;
    // The seed of each fixture's meter's own error: the meter stays at its fixture, so
    // every set there is read with the same error.
    std::optional<std::uint64_t> meterBias;
    std::string lineFile;
    // Sets a fixture shows; none: no end.
    std::optional<unsigned> sets;
    std::chrono::milliseconds transport{1000};
    std::optional<std::chrono::milliseconds> dwell;
    SetFaults faults;
};
