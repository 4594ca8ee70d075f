/*
 * Sets up the parties of a loop benchmark: the host's picture service, the console or a baseline
 * on its own LoopThread, and the device paths of the baselines.
 */
#include "Loops.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include "TavoBuildConfig.h"
#include "hostsim/ControlSim.h"

namespace tavobench {

ConsoleHost::ConsoleHost() { hostsim::control().picture = &picture_; }

LoopThread runConsole(Tavo_UartDebug_Customer& console) {
    return {[&console] { console.CusUartDebug_Start(); },
            [&console] { std::atomic_ref<bool>(console.m_bStopUartDebug).store(true); }};
}

// The loop is captured by reference, so it must outlive the returned thread.
LoopThread runEcho(EchoLoop& echo) {
    return {[&echo] { echo.run(); }, [&echo] { echo.requestStop(); }};
}

bool announced(tavotest::PtyLine& line, std::string_view startLine) {
    // Silence, a shorter text or different bytes within the second all compare unequal and give
    // false.
    return line.receive(startLine.size(), std::chrono::seconds(1)) == startLine;
}

namespace {

std::string besideConsoleDevice(const char* name) {
    return (std::filesystem::path(TAVO_UART_DEVICE).parent_path() / name).string();
}

}  // namespace

std::string echoDevicePath() { return besideConsoleDevice("ttyBenchEcho"); }

std::string floorDevicePath() { return besideConsoleDevice("ttyBenchFloor"); }

}  // namespace tavobench
