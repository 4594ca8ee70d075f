#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "ConsoleThread.h"
#include "PtyLine.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostSim.h"

namespace consoletest {

// A fresh stand-in host whose picture service is the customer one, the line, and the
// console loop on it once start() has run.
class ConsoleOnLine : public testing::Test {
protected:
    ConsoleOnLine() { hostsim::control().picture = &picture; }

    // Starts the loop and waits for its start line.
    void start();

    hostsim::HostSim sim;
    tavotest::PtyLine line;
    Tavo_Picture_Customer picture;
    std::optional<tavotest::ConsoleThread> loop;
};

}  // namespace consoletest
