#pragma once

#include <string>
#include <string_view>

#include "EchoLoop.h"
#include "FactoryProtocol.h"
#include "LoopThread.h"
#include "PtyLine.h"
#include "Tavo_Picture_Customer.h"
#include "Tavo_UartDebug_Customer.h"
#include "hostsim/HostSim.h"

namespace tavobench {

// What the console writes on its line once its loop is set up.
inline constexpr std::string_view consoleStartLine = factoryprotocol::startLine;

// The stand-in host as a TV sets it up for the console: a fresh world whose picture
// service is a customer picture service.
class ConsoleHost {
public:
    ConsoleHost();

private:
    hostsim::HostSim sim_;
    Tavo_Picture_Customer picture_;
};

// The console's receive loop on a thread of its own, stopped through the console's
// stop-request flag, as the host runs it.
LoopThread runConsole(Tavo_UartDebug_Customer& console);
// A baseline loop on a thread of its own.
LoopThread runEcho(EchoLoop& echo);

// True once the loop on the other end of the line has announced itself (within 1 s).
bool announced(tavotest::PtyLine& line, std::string_view startLine);

// Where the baselines' lines are linked: beside the console's device.
std::string echoDevicePath();
std::string floorDevicePath();

}  // namespace tavobench
