#pragma once

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace stationtest {

// tavo-station's command line on a thread of its own; joined by wait() or, at the
// latest, by the destructor (the station ends by its own timeout). Its standard input
// holds input.
class StationRun {
public:
    explicit StationRun(std::vector<std::string> arguments, std::string input = {});
    ~StationRun();
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    // The exit status.
    int wait();
    // Standard output and error; read after wait().
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

private:
    std::istringstream in_;
    std::ostringstream out_;
    std::ostringstream err_;
    int status_ = -1;
    std::thread thread_;
};

// Runs the station to its end.
struct Finished {
    int status;
    std::string out;
    std::string err;
};
Finished runStation(std::vector<std::string> arguments, std::string input = {});

}  // namespace stationtest
