#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "BoardRow.h"
#include "BoardScreen.h"
#include "CalibrationResult.h"
#include "Recipe.h"
#include "SetCalibration.h"
#include "ShiftFigures.h"

// What a person at the station sees of a line run. On a terminal, one status line a set
// (name, colour temperature, the loop's readings of it against max_reads, the copy
// checks, the latest Δu′v′, verdict), redrawn in place after changes, at most ten times
// a second; otherwise each set's readings and outcome as plain lines with the set's name
// in front ("A1: ..."), written as they come. The status lines always fit the terminal,
// whose size is asked at each redraw and checked now and then between changes, so that
// a resize is honoured: no line wider than it, and when there are more sets than rows, a
// summary line and the sets that need attention first (failures, then those
// calibrating), as BoardScreen lays them out. A continuous line's board also keeps its
// shift's figures (ShiftFigures), drawn below the rows, and its last sets that ended.
// The sets' threads tell it of readings and endings; the run's own thread follows it.
class LineBoard {
public:
    // sizeFrom: the terminal whose size the status lines fit, when terminal.
    LineBoard(std::ostream& out, std::vector<std::string> names, const Recipe& recipe, bool terminal,
              int sizeFrom = STDOUT_FILENO);

    void reading(std::size_t set, const CalibrationReading& reading);
    // The set's meter is taking a failed reading again, or a command to the set is sent
    // again: shown until its next reading.
    void retrying(std::size_t set, const std::string& line);
    // A command to the set is sent again: shown as retrying is, and counted on the set's
    // status line ("wire N"): a port whose sets gather them has a bad cable.
    void repeating(std::size_t set, const std::string& line);
    void finished(std::size_t set, const SetCalibration::Ending& ending, const std::string& report);

    // A continuous line's rows are its fixtures, each taking set after set: a row added
    // (a fixture that a line file read again brought), returning its index; what the
    // fixture is doing ("waiting for a set", "port gone: ..."), shown beside its set;
    // a new set begun on it; its set's ending, shown until the next set begins; and the
    // fixture stopped, which finishes its row.
    std::size_t add(std::string name);
    void fixture(std::size_t set, std::string state);
    void begin(std::size_t set);
    // id: the set's, unique in the run; serial: its scanned one, or empty.
    void ended(std::size_t set, const SetCalibration::Ending& ending, const std::string& report,
               const std::string& id, const std::string& serial);
    // The fixture is without a set: started, its set gone, or its port gone.
    void vacant(std::size_t set);
    void stopped(std::size_t set);

    // Returns once every set has finished, drawing the status lines on a terminal;
    // onChange is called (without the board's lock) after every change.
    void follow(const std::function<void()>& onChange);

    // Why a calibration failed, in one line; empty when it passed.
    static std::string whyFailed(const SetCalibration::Ending& ending);

    // One set as a page shows it, copied, so that a reader holds the board only for the
    // copy and the sets' threads never wait on a reader.
    struct SetView {
        std::string name;
        std::string state;        // "waiting", "calibrating", or the set's verdict once it ended
        std::string temperature;  // the colour temperature in progress, or the one that failed
        unsigned choice = 0;
        unsigned readings = 0;  // the loop's readings so far, every colour temperature
        bool measured = false;  // a reading has come: duv is the latest Δu′v′
        double duv = 0;
        std::string failure;
        std::string failureKind;  // a FailureKind word, once it failed
        std::string id;           // a continuous line's ended set's id, unique in the run
        std::string serial;       // and its scanned serial
        bool onTheWire = false;   // it ended on the wire (failure kind "wire")
        std::string report;       // its report's path, once it has finished
        std::chrono::system_clock::time_point started;
        std::chrono::system_clock::time_point ended;  // once it has finished
        std::string fixture;                          // a continuous line's fixture's state; empty in a batch
    };
    std::vector<SetView> snapshot() const;
    // A continuous line's sets that ended, newest first, at most lastSetsKept.
    static constexpr std::size_t lastSetsKept = 50;
    std::vector<SetView> lastSets() const;
    // A continuous line's shift figures at now (no fixtures in a batch line's).
    ShiftFigures::View shift(std::chrono::system_clock::time_point now) const;

private:
    using Clock = std::chrono::steady_clock;
    using Status = BoardRow;
    struct Size {
        unsigned rows = 24;
        unsigned columns = 80;
        bool operator==(const Size&) const = default;
    };

    static SetView viewOf(const Status& status);
    ShiftFigures::View shiftInOrder(std::chrono::system_clock::time_point now) const;
    void plain(const Status& status, const std::string& text);
    // finished's work, under the lock, without finishing the row.
    void showEnding(Status& status, const SetCalibration::Ending& ending, const std::string& report);
    Size terminalSize() const;
    void draw();
    bool allFinished() const;

    std::ostream& out_;
    const bool terminal_;
    const int sizeFrom_;
    const BoardScreen screen_;
    std::vector<Status> sets_;
    ShiftFigures shift_;
    std::deque<SetView> lastSets_;
    const std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    unsigned changes_ = 0;
    std::size_t drawnLines_ = 0;
    Size drawnSize_;
};
