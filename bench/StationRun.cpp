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
        if (record["step"] == "result") run.resultSeconds[record["set"]] = secondsSince(start);
        run.records.push_back(std::move(record));
        if (onRecord) onRecord(run);
    }
    run.status = station.wait(10s).value_or(-1);
    run.wallSeconds = secondsSince(start);
    return run;
}

int pagePort(toolstest::ChildProcess& station, const std::string& saying) {
    const std::regex said(saying + R"(http://127\.0\.0\.1:([0-9]+)/)");
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline;) {
        std::smatch found;
        const std::string err = station.errorOutput();
        if (std::regex_search(err, found, said)) return std::stoi(found[1]);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

StationRun runStation(const std::vector<std::string>& arguments) {
    const auto start = std::chrono::steady_clock::now();
    toolstest::ChildProcess station(TAVO_STATION_PROGRAM, arguments);
    return finishStation(station, start);
}

}  // namespace tavobench
