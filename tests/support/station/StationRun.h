#pragma once

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace stationtest {

// The station's --timeout (in ms) for a run whose set answers every frame: far above
// what an answer takes however busy the machine, so that only a fault lets it expire.
inline constexpr unsigned answeredWithinMs = 30000;
// For a run whose set answers some frames and then leaves one unanswered: still far
// above an answer's time, and the silence costs it once.
inline constexpr unsigned silenceAfterAnswersMs = 2000;
// For a run whose set answers nothing in time: there is no answer to be late.
inline constexpr unsigned silenceOnlyMs = 200;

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
