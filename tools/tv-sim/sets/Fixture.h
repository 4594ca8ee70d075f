#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AndonSocket.h"
#include "ConveyorPlan.h"
#include "LinkedTerminal.h"
#include "LockFile.h"
#include "SetFaults.h"
#include "SimulatedSet.h"

// One fixture of the conveyor, in its own folder: the station's port at
// FOLDER/station (a link to the present set's terminal, missing while no set is
// there), the meter at FOLDER/set/meter, the scanner at FOLDER/scanner and the andon's
// socket at FOLDER/andon. Set after set arrives (a tavo-tv-sim of its own in a fresh
// FOLDER/set that boots with its start line, while the scanner sends its serial),
// stays until the andon releases it, its dwell is over or a fault pulls it, and
// leaves (its simulator stopped, its terminal closed); the next one comes after the
// transport time. What happens is told on standard output, "fixtureF: " in front.
class Fixture {
public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when the folder is held by a live conveyor, and
    // std::system_error when the scanner or the andon cannot be made.
    Fixture(const ConveyorPlan& plan, unsigned number, const sigset_t& childMask);
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const std::string& name() const { return name_; }
    std::string stationLink() const { return (folder_ / "station").string(); }
    std::string meterPort() const { return (folder_ / "set" / "meter").string(); }
    const std::string& scannerLink() const { return scanner_.link(); }
    const std::filesystem::path& folder() const { return folder_; }

    // The descriptors to watch, and what to do when one of them is readable.
    std::vector<int> watched() const;
    void readable(int fd);
    // Acts on what is due by now: an arrival, a departure, a child that has ended.
    void advance(Clock::time_point now);
    // When advance has something to do next; none: only a descriptor or a child's end.
    std::optional<Clock::time_point> nextDue() const;

    // The present set leaves, no other comes; ended() once it has gone.
    void stop(Clock::time_point now);
    bool ended() const { return stage_ == Stage::stopped; }
    // Why the fixture cannot go on (a set that would not start, or ended by itself).
    const std::string& failure() const { return failure_; }

private:
    enum class Stage { transport, booting, present, leaving, empty, stopped };

    void arrive(Clock::time_point now);
    void becomePresent(Clock::time_point now);
    void scan();
    void leave(Clock::time_point now, std::string why);
    void gone(Clock::time_point now);
    void take(const std::string& line, Clock::time_point now);
    void hear(const AndonSocket::Release& release, Clock::time_point now);
    void fail(std::string why);
    void tell(const std::string& what) const;
    std::vector<std::string> simulatorCommand() const;
    std::string serialOf(unsigned set) const;

    const ConveyorPlan& plan_;
    unsigned number_;
    std::string name_;
    std::filesystem::path folder_;
    const sigset_t& childMask_;
    std::unique_ptr<LockFile> lock_;
    LinkedTerminal scanner_;
    AndonSocket andon_;

    Stage stage_ = Stage::transport;
    bool stopping_ = false;
    unsigned setNumber_ = 0;
    std::string serial_;
    std::string lastSerial_;
    std::uint64_t panelSeed_ = 0;
    SetFaults::OfSet faults_;
    std::unique_ptr<SimulatedSet> set_;
    // The port of a set that never boots: there, but silent.
    std::unique_ptr<LinkedTerminal> deadPort_;
    std::string whyLeaving_;
    Clock::time_point due_;
    std::optional<Clock::time_point> leaveAt_;
    std::string leaveAtReason_;
    std::string failure_;
};
