/*
 * Runs a station process to its end, parsing each output line as a JSON record and timing the
 * results against the moment the station started.
 */
#include "StationRun.h"

#include <regex>
#include <thread>

#include "TavoToolPaths.h"

namespace tavobench {

using namespace std::chrono_literals;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

StationRun finishStation(toolstest::ChildProcess& station, std::chrono::steady_clock::time_point start,
                         const std::function<void(const StationRun&)>& onRecord) {
    StationRun run;
    while (const auto line = station.readLine(120s)) {
        nlohmann::json record = nlohmann::json::parse(*line);
        // Must come before the record is moved away below; a second result for the same set
        // overwrites its time.
        if (record["step"] == "result") run.resultSeconds[record["set"]] = secondsSince(start);
        run.records.push_back(std::move(record));
        if (onRecord) onRecord(run);
    }
    // -1 stands for no exit status within the 10 s.
    run.status = station.wait(10s).value_or(-1);
    run.wallSeconds = secondsSince(start);
    return run;
}

StationRun runStation(const std::vector<std::string>& arguments) {
    // Taken before the process is launched, so its start-up counts in the times.
    const auto start = std::chrono::steady_clock::now();
    toolstest::ChildProcess station(TAVO_STATION_PROGRAM, arguments);
    return finishStation(station, start);
}

}  // namespace tavobench
