#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace tavobench {

// A station run to its end (tavo-station --json): its records, when each set's result
// came, and its wall time, all counted from the station's start.
struct StationRun {
    int status = -1;
    double wallSeconds = 0;
    std::vector<nlohmann::json> records;
    std::map<std::string, double> resultSeconds;
};

// The station's records read to their end, the station started at start; onRecord, when
// given, sees the run so far after each record.
StationRun finishStation(toolstest::ChildProcess& station, std::chrono::steady_clock::time_point start,
                         const std::function<void(const StationRun&)>& onRecord = {});

// tavo-station with the arguments, run to its end.
StationRun runStation(const std::vector<std::string>& arguments);

double secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace tavobench
