#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// One simulated set: a tavo-tv-sim child process whose standard output comes through
// a pipe, line by line. The child gets the signal mask given (the launcher's own,
// before it blocked its signals) and ends with the launcher, should the launcher
// die first. A child still running when its set goes away is killed and reaped.
class SimulatedSet {
public:
    // Throws std::system_error when the pipe or the process cannot be made.
    SimulatedSet(std::string name, const std::vector<std::string>& command, const sigset_t& childMask);
    ~SimulatedSet();
    SimulatedSet(const SimulatedSet&) = delete;
    SimulatedSet& operator=(const SimulatedSet&) = delete;

    const std::string& name() const { return name_; }
    // The read end of the child's standard output; -1 once it has ended.
    int output() const { return output_; }
    // The complete lines that have come since the last call, without their line ends.
    std::vector<std::string> readLines();

    // Collects the exit status once the child has exited (128 + the signal when a
    // signal ended it); nothing while it runs.
    std::optional<int> reap();
    bool running() const { return !status_; }
    void signal(int number);

    std::string stationPort;
    std::string meterPort;

private:
    std::string name_;
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};
