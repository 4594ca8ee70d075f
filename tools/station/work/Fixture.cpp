#include "Fixture.h"

#include <pthread.h>

#include <algorithm>
#include <filesystem>

#include "SetPresence.h"
#include "StationError.h"
#include "StopAwareWait.h"
#include "StopSignal.h"

namespace {

using namespace std::chrono_literals;

// A port gone is looked for again when something is made in its folder, and at least
// this often (a folder that cannot be watched, a device that comes back unannounced);
// a meter that will not open is tried again after a pause that doubles from the first
// to the longest.
constexpr auto portRetry = 1s;
constexpr auto firstMeterPause = 1s;
constexpr auto longestMeterPause = 30s;

std::chrono::milliseconds millisecondsOf(double seconds) {
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

}  // namespace

Fixture::Fixture(LineFile::Set fixture, const FixtureLine& line, std::size_t row,
                 std::atomic<unsigned>& sequence)
    : fixture_(std::move(fixture)),
      line_(line),
      row_(row),
      sequence_(sequence),
      port_(fixture_.port, line.baud),
      thread_([this] { run(); }) {}

Fixture::~Fixture() { thread_.join(); }

void Fixture::passOn(int signal) {
    if (running_) ::pthread_kill(thread_.native_handle(), signal);
}

void Fixture::run() {
    if (!fixture_.scanner.empty()) scanner_.emplace(fixture_.scanner, fixture_.scannerBaud);
    if (!fixture_.andon.empty()) andon_.emplace(fixture_.andon);
    line_.board.vacant(row_);
    while (!stopped() && !leaving_) {
        try {
            std::filesystem::create_directories(line_.reportDir + "/" + fixture_.name);
            if (scanner_) scanner_->ready();
            takeSets();
        } catch (const std::exception& error) {
            // Whatever went wrong is this fixture's alone: shown, and tried again.
            show(std::string("fault: ") + error.what());
            pause(portRetry);
        }
    }
    port_.close();
    show("stopped");
    line_.board.stopped(row_);
    running_ = false;
}

void Fixture::takeSets() {
    while (awaitSet()) {
        const bool left = calibrateSet();
        if (stopped()) return;
        // A set that left in its calibration is gone already, and the next may have come
        // meanwhile: what its port and its scanner hold now is that set's.
        if (left) {
            port_.lost("the set left");
            continue;
        }
        awaitLeave();
        line_.board.vacant(row_);
        if (scanner_) scanner_->forget();
    }
}

bool Fixture::awaitSet() {
    while (!stopped() && !leaving_) {
        SerialPort* port = port_.open();
        if (!port) {
            show("port gone: " + port_.problem());
            if (!pause(portRetry, port_.appearances())) return false;
            continue;
        }
        show("waiting for a set");
        try {
            Station station(*port, line_.secrets, line_.session, nowhere_);
            SetPresence presence(station, line_.secrets);
            while (!leaving_) {
                if (presence.heardStart(*port, Clock::now() + SetPresence::probeEvery) || presence.answers())
                    return true;
            }
        } catch (const StationError& error) {
            if (error.status() == ExitStatus::Interrupted) return false;
            port_.lost(error.what());
        }
    }
    return false;
}

bool Fixture::calibrateSet() {
    FixtureSet::Set set{fixture_.name + "-" + std::to_string(++sequence_), "", ""};
    line_.board.begin(row_);
    if (scanner_) {
        show("scanning");
        try {
            const Scanner::Scan scan = scanner_->take(millisecondsOf(fixture_.scanTimeout));
            set.serial = scan.serial;
            set.noSerial = scan.problem;
        } catch (const StationError&) {
            // A stop signal: the set ends at its calibration's first wait, its report written.
            set.noSerial = "stopped before a scan";
        }
    }
    // The port stays open from the set's arrival to its leaving, so that no other set
    // is ever taken for it, and no program started meanwhile holds it.
    SerialPort* port = port_.open();
    std::optional<Equipment> equipment;
    if (port) {
        try {
            Station station(*port, line_.secrets, line_.session, nowhere_);
            SetPresence presence(station, line_.secrets);
            equipment = openMeter(presence);
        } catch (const StationError&) {
            // The set or a stop ends its calibration, which says how.
        }
    }
    show("calibrating " + (set.serial.empty() ? "(no serial)" : set.serial));
    FixtureSet calibration(fixture_, line_, row_, set);
    const SetCalibration::Ending ending = calibration.run(port, std::move(equipment));
    line_.board.ended(row_, ending, calibration.report(), set.id, set.serial);
    signalResult(set, ending);
    return ending.result.setLeft;
}

std::optional<Equipment> Fixture::openMeter(SetPresence& presence) {
    auto wait = std::chrono::duration_cast<Clock::duration>(firstMeterPause);
    for (;;) {
        try {
            return Equipment::open(fixture_.meter, fixture_.pattern,
                                   [this](const std::string& line) { line_.board.retrying(row_, line); });
        } catch (const EquipmentError&) {
            return std::nullopt;
        } catch (const std::exception& error) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
            show("meter fault: " + std::string(error.what()) + "; again in " + std::to_string(seconds) +
                 " s");
            if (!pause(wait) || !presence.answersWithin(millisecondsOf(fixture_.leaveAfter)))
                return std::nullopt;
            wait = std::min<Clock::duration>(wait * 2, longestMeterPause);
        }
    }
}

void Fixture::signalResult(const FixtureSet::Set& set, const SetCalibration::Ending& ending) {
    // The panel's verdict, as the board, the report and the store say it; a report that
    // could not be written is said in the reason.
    const std::string verdict(verdictOf(ending.result));
    const std::string reason = LineBoard::whyFailed(ending);
    const std::string result = "result: " + verdict + (reason.empty() ? "" : ": " + reason);
    show(result);
    if (!andon_ || stopped()) return;
    const std::string problem = andon_->signal(fixture_.name, set.serial, verdict, reason);
    if (!problem.empty()) show(result + " (" + problem + ")");
}

void Fixture::awaitLeave() {
    // The set's own port, still open, so that a set that comes next behind the same port
    // name is never taken for this one.
    SerialPort* port = port_.open();
    // A port gone is a set gone.
    if (!port) return;
    show("waiting for the set to leave");
    try {
        Station station(*port, line_.secrets, line_.session, nowhere_);
        SetPresence presence(station, line_.secrets);
        while (!leaving_ && presence.answersWithin(millisecondsOf(fixture_.leaveAfter))) {
        }
    } catch (const StationError& error) {
        if (error.status() != ExitStatus::Interrupted) port_.lost(error.what());
    }
}

void Fixture::show(std::string state) { line_.board.fixture(row_, std::move(state)); }

bool Fixture::pause(Clock::duration duration, int until) {
    return awaitInput(until, Clock::now() + duration) != Waited::Stopped;
}

bool Fixture::stopped() { return StopSignal::received() != 0; }
