#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempFolder.h"
#include "TimedLines.h"

namespace tavobench {

// A shift on the simulated line: tavo-tv-sims --conveyor with its fixtures at wire
// pacing and the analyser's read times, and tavo-station --json line --continuous on
// the line file it writes, recording into store. The conveyor's arrivals and the
// station's records are timed as they come.
class ShiftRun {
public:
    using Clock = TimedLines::Clock;

    // A set as the conveyor showed it.
    struct Arrival {
        Clock::time_point at;
        std::string serial;
        std::uint64_t panelSeed = 0;
    };
    // A set as the station calibrated it (by its set id, FIXTURE-N).
    struct Calibration {
        // The wire time of every byte to and from the set and the meter's time for
        // every reading: what no station can do without.
        double floorSeconds = 0;
        // The commands' time beyond their wire time: the set's own, and the station's
        // between its bytes.
        double answerSeconds = 0;
        // The set's first record, its last before the result, and the result.
        std::optional<Clock::time_point> first;
        Clock::time_point last;
        std::optional<Clock::time_point> result;
        std::string verdict;
        std::string report;
    };

    ShiftRun(const tavotest::TempFolder& folder, const std::string& name, unsigned fixtures, unsigned sets,
             const std::string& store);
    ~ShiftRun();
    ShiftRun(const ShiftRun&) = delete;
    ShiftRun& operator=(const ShiftRun&) = delete;

    // Wait until the station has given this many results, or every fixture is out of
    // sets (each within a limit far above the shift's time); false when not.
    bool awaitResults(unsigned count);
    bool awaitEmpty();
    // Waits until every fixture has begun its set number set.
    bool awaitEveryFixtureAt(unsigned set);
    // SIGTERM to the station; the seconds until its output ended, and its exit status.
    std::pair<double, int> stopStation();

    // Found once the station runs (its first records have come).
    pid_t stationPid();
    const std::string& reportDir() const { return reportDir_; }
    const std::string& store() const { return store_; }
    unsigned fixtures() const { return fixtures_; }
    // What came so far; each from its own process's lines.
    std::map<unsigned, std::vector<Arrival>> arrivals();
    std::map<std::string, Calibration> calibrations();

private:
    void takeConveyor(const std::string& line, Clock::time_point at);
    void takeStation(const std::string& line, Clock::time_point at);

    unsigned fixtures_;
    std::string reportDir_;
    std::string store_;
    toolstest::ChildProcess conveyor_;
    std::map<unsigned, std::vector<Arrival>> arrivals_;
    unsigned empty_ = 0;
    bool ready_ = false;
    TimedLines conveyorLines_;
    std::unique_ptr<toolstest::ChildProcess> station_;
    std::map<std::string, Calibration> calibrations_;
    unsigned results_ = 0;
    std::unique_ptr<TimedLines> stationLines_;
    pid_t stationPid_ = -1;
};

}  // namespace tavobench
