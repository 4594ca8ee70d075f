#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "CalibrationResult.h"
#include "Recipe.h"
#include "SetCalibration.h"

// What a person at the station sees of a line run. On a terminal, one status line a set
// (name, colour temperature, readings so far, the latest Δu′v′, verdict), redrawn in
// place after changes, at most ten times a second; otherwise each set's readings and
// outcome as plain lines with the set's name in front ("A1: ..."), written as they come.
// The sets' threads tell it of readings and endings; the run's own thread follows it.
class LineBoard {
public:
    LineBoard(std::ostream& out, std::vector<std::string> names, const Recipe& recipe, bool terminal);

    void reading(std::size_t set, const CalibrationReading& reading);
    void finished(std::size_t set, const SetCalibration::Ending& ending, const std::string& report);

    // Returns once every set has finished, drawing the status lines on a terminal;
    // onChange is called (without the board's lock) after every change.
    void follow(const std::function<void()>& onChange);

    // Why a calibration failed, in one line; empty when it passed.
    static std::string whyFailed(const SetCalibration::Ending& ending);

private:
    using Clock = std::chrono::steady_clock;
    struct Status {
        std::string name;
        std::string temperature;
        unsigned reads = 0;
        double duv = 0;
        std::string verdict = "waiting";
        bool finished = false;
        std::string failure;
    };

    void plain(const Status& status, const std::string& text);
    std::string statusLine(const Status& status) const;
    void draw();
    bool allFinished() const;

    std::ostream& out_;
    const Recipe& recipe_;
    const bool terminal_;
    std::vector<Status> sets_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned changes_ = 0;
    bool drawn_ = false;
};
