/*
 * Gets each reading from a fresh run of a shell command, parsing the captured output as three
 * numbers and keeping nothing between reads. A stop signal surfaces as MeterStopped; a timeout, a
 * non-zero exit or unparsable output surfaces as MeterError.
 */
#include "CommandMeter.h"

#include <utility>

#include "ChildProcess.h"
#include "StopSignal.h"

CommandMeter::CommandMeter(std::string commandLine, std::chrono::milliseconds timeout)
    : commandLine_(std::move(commandLine)), timeout_(timeout) {}

std::string CommandMeter::name() const { return "meter command '" + commandLine_ + "'"; }

whitebalance::Xyz CommandMeter::read() {
    if (StopSignal::received() != 0) throw MeterStopped(name(), StopSignal::received());
    // Its standard error goes to the person at the station; only its output is the reading.
    const auto outcome = ChildProcess::runShell(commandLine_, ChildProcess::Errors::Inherited, timeout_);
    // Tested before the status, so that an interrupted run is reported as stopped and not as a
    // timeout or a bad exit.
    if (outcome.stopped) throw MeterStopped(name(), StopSignal::received());
    if (!outcome.status)
        throw MeterError(name(), "no reading within " + std::to_string(timeout_.count()) + " ms");
    if (*outcome.status != 0)
        throw MeterError(name(),
                         "exit status " + std::to_string(*outcome.status) + ", " + briefly(outcome.output));
    const auto light = parseXyz(outcome.output);
    if (!light) throw MeterError(name(), "not a reading \"X Y Z\": " + briefly(outcome.output));
    return *light;
}
