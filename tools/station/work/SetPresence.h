#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "Port.h"
#include "Request.h"
#include "Station.h"
#include "StationSecrets.h"

// Whether a set stands at a fixture: it writes the console's start line when it boots,
// and it answers a challenge probe whether locked or not. Probes go at most once every
// probeEvery. A port that fails, and a stop signal, throw StationError as the session's
// commands do.
class SetPresence {
public:
    static constexpr std::chrono::seconds probeEvery{1};
    static constexpr std::string_view startLine = "cus uart debug test loop start";

    SetPresence(Station& station, const StationSecrets& secrets);

    // Listens on port until deadline for the start line; true when it came.
    bool heardStart(Port& port, Port::Clock::time_point deadline);
    // One probe, once probeEvery has passed since the one before: true when the set
    // answered it, whatever the answer (a damaged one is a set there too).
    bool answers();
    // Probes until the set answers (true), or it has not for within (false); a port gone
    // is a set gone.
    bool answersWithin(std::chrono::milliseconds within);

private:
    Station& station_;
    Request probe_;
    std::string heard_;
    Port::Clock::time_point lastProbe_{};
};
