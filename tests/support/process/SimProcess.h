#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace toolstest {

// tavo-tv-sim of this build running as a child, once it has announced its station
// port and its meter port.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& arguments = {});

    ChildProcess& child() { return child_; }
    const std::string& stationPort() const { return stationPort_; }
    const std::string& meterPort() const { return meterPort_; }
    // Sends the signal and returns the exit status, nothing when it did not end in
    // time; the lines printed meanwhile go to printed when given.
    std::optional<int> stop(int signal = SIGTERM, std::vector<std::string>* printed = nullptr);

private:
    ChildProcess child_;
    std::string stationPort_;
    std::string meterPort_;
};

}  // namespace toolstest
