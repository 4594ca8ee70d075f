#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "Andon.h"
#include "Equipment.h"
#include "FixturePort.h"
#include "FixtureSet.h"
#include "LineFile.h"
#include "Scanner.h"
#include "SetPresence.h"

// One fixture of a continuous line, on a thread of its own that nothing of another fixture
// holds up. It loops until a stop signal, or until it is told to leave (its entry gone from
// the line file): waits for a set (its start line, or an answer to a probe), takes its
// serial from the scanner, calibrates it (FixtureSet), signals the result through the
// andon, and waits for the set to leave. A fault (its port gone, its meter, the set) is
// shown on its row of the board and tried again: the port reopened when it comes back,
// a meter that cannot be opened again after a backoff while the set is there. Each set
// has its own id, FIXTURE-N, N from the fixture's sequence, which outlives a fixture
// removed and added again.
class Fixture {
public:
    Fixture(LineFile::Set fixture, const FixtureLine& line, std::size_t row, std::atomic<unsigned>& sequence);
    // Joins the thread: told to leave or stopped first, it ends after its set.
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const LineFile::Set& entry() const { return fixture_; }
    // Ends the fixture after its set, when it next waits for one.
    void leave() { leaving_ = true; }
    bool leaving() const { return leaving_; }
    bool running() const { return running_; }
    // Sends the signal to the thread while it runs, so that it ends its wait at once.
    void passOn(int signal);

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void takeSets();
    // False on a stop signal or when told to leave.
    bool awaitSet();
    // True when the set left before its result.
    bool calibrateSet();
    // The meter opened while the set is there, again after a growing pause while it will
    // not open; none when the set left or a stop came meanwhile.
    std::optional<Equipment> openMeter(SetPresence& presence);
    void signalResult(const FixtureSet::Set& set, const SetCalibration::Ending& ending);
    void awaitLeave();
    void show(std::string state);
    // Waits for a while, or less when a stop signal comes or until has input; false
    // when a stop signal came.
    static bool pause(Clock::duration duration, int until = -1);
    static bool stopped();

    LineFile::Set fixture_;
    const FixtureLine& line_;
    const std::size_t row_;
    std::atomic<unsigned>& sequence_;
    FixturePort port_;
    std::optional<Scanner> scanner_;
    std::optional<Andon> andon_;
    std::ostream nowhere_{nullptr};
    std::atomic<bool> leaving_{false};
    std::atomic<bool> running_{true};
    std::thread thread_;
};
