// A stop signal during a reading or a pattern: each case runs in a child process of the
// test (a death test), as StopSignal::install blocks the signals for the whole process
// and what it received stays received.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "CheckedMeter.h"
#include "CommandMeter.h"
#include "CommandPattern.h"
#include "FactoryCustomer.h"
#include "PromptPattern.h"
#include "SimMeter.h"
#include "SpotreadMeter.h"
#include "StopSignal.h"
#include "UnixListener.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavotest::TempFolder;

// Far beyond the time the signal takes to end the wait, far below the meters' limits.
constexpr auto bound = 5s;
constexpr auto meterLimit = 60s;

// In the child: installs the stop signals, sends SIGTERM to the process shortly after
// the action starts (or before it, when early), and exits 0 only when the action ended
// with MeterStopped for SIGTERM within the bound, after no retry.
[[noreturn]] void stopDuring(const std::function<void()>& action, bool early = false) {
    StopSignal::install();
    if (early) ::kill(::getpid(), SIGTERM);  // blocked, so pending until the wait
    std::jthread signaller([] {
        std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGTERM);
    });
    const auto start = Clock::now();
    try {
        action();
        std::cerr << "no error\n";
    } catch (const MeterStopped& stopped) {
        std::cerr << stopped.what() << "\n";
        if (stopped.signal() == SIGTERM && Clock::now() - start < bound) std::_Exit(0);
    } catch (const MeterError& error) {
        std::cerr << "not stopped: " << error.what() << "\n";
    }
    std::_Exit(1);
}

// A retry notice that fails the child: a stop signal is never retried.
void noRetry(const std::string& line) {
    std::cerr << "retried: " << line << "\n";
    std::_Exit(1);
}

// Whether the process group a child led is gone: killed and its leader reaped.
bool groupGone(const std::string& pidFile) {
    const pid_t group = std::stoi(factorytest::readFile(pidFile));
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// A simulator whose meter takes its time: it takes the connection and never answers.
class SlowSim {
public:
    explicit SlowSim(const std::string& path) { listener_ = tavotest::listenUnix(path); }
    ~SlowSim() { ::close(listener_); }
    SlowSim(const SlowSim&) = delete;
    SlowSim& operator=(const SlowSim&) = delete;

private:
    int listener_ = -1;
};

TEST(MeterStopSignalDeathTest, EndsASlowSimReading) {
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "signal before the reading" : "signal during the reading");
        EXPECT_EXIT(stopDuring(
                        [] {
                            TempFolder folder;
                            SlowSim sim(folder / "meter.sock");
                            CheckedMeter meter(std::make_shared<SimMeter>(folder / "meter.sock", meterLimit),
                                               noRetry);
                            meter.read();
                        },
                        early),
                    ::testing::ExitedWithCode(0), "sim meter .*: stopped by signal 15");
    }
}

TEST(MeterStopSignalDeathTest, EndsAHungCommandAndItsProcessGroup) {
    EXPECT_EXIT(stopDuring([] {
                    TempFolder folder;
                    const std::string pidFile = folder / "pid";
                    CheckedMeter meter(std::make_shared<CommandMeter>(
                                           "echo $$ >" + pidFile + "; exec sleep 600", meterLimit),
                                       noRetry);
                    try {
                        meter.read();
                    } catch (const MeterStopped&) {
                        if (!groupGone(pidFile)) std::_Exit(2);
                        throw;
                    }
                }),
                ::testing::ExitedWithCode(0), "meter command .*: stopped by signal 15");
}

TEST(MeterStopSignalDeathTest, EndsAHungSpotreadAndKillsIt) {
    EXPECT_EXIT(stopDuring([] {
                    TempFolder folder;
                    ::setenv("SPOTREAD_STANDIN_READINGS", "hang", 1);
                    ::setenv("SPOTREAD_STANDIN_PID", (folder / "pid").c_str(), 1);
                    SpotreadMeter::Options options;
                    options.program = TAVO_SPOTREAD_STANDIN;
                    options.timeout = meterLimit;
                    CheckedMeter meter(std::make_shared<SpotreadMeter>(options), noRetry);
                    try {
                        meter.read();
                    } catch (const MeterStopped&) {
                        if (!groupGone(folder / "pid")) std::_Exit(2);
                        throw;
                    }
                }),
                ::testing::ExitedWithCode(0), "spotread .*: stopped by signal 15");
}

TEST(MeterStopSignalDeathTest, EndsAHungPatternCommand) {
    EXPECT_EXIT(stopDuring([] { CommandPattern("sleep 600;", meterLimit).show(80); }),
                ::testing::ExitedWithCode(0), "pattern command 'sleep 600; 80': stopped by signal 15");
}

TEST(MeterStopSignalDeathTest, EndsThePromptsWaitForEnter) {
    EXPECT_EXIT(stopDuring([] {
                    int master = -1;
                    int slave = -1;
                    char name[128] = {};
                    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) std::_Exit(3);
                    PromptPattern(name).show(80);
                }),
                ::testing::ExitedWithCode(0), "pattern prompt on .*: stopped by signal 15");
}

}  // namespace
