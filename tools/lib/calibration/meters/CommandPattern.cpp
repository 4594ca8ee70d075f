/*
 * Shows a field by running a shell command with one more word at its end, a level or a primary's
 * name. Both show methods only build that word; run does the rest and returns once the command has
 * exited with 0, otherwise throwing.
 */
#include "CommandPattern.h"

#include <cstdio>
#include <utility>

#include "ChildProcess.h"
#include "StopSignal.h"

std::string levelText(double level) {
    char text[32];
    // Six significant digits without trailing zeros: 80.0 gives "80" and 33.33333333 gives
    // "33.3333".
    std::snprintf(text, sizeof text, "%g", level);
    return text;
}

CommandPattern::CommandPattern(std::string commandLine, std::chrono::milliseconds timeout)
    : commandLine_(std::move(commandLine)), timeout_(timeout) {}

void CommandPattern::show(double level) { run(levelText(level)); }

void CommandPattern::showPrimary(PanelField::Primary primary) {
    run(std::string(PanelField::nameOf(primary)));
}

void CommandPattern::run(const std::string& field) {
    const std::string commandLine = commandLine_ + " " + field;
    const std::string name = "pattern command '" + commandLine + "'";
    if (StopSignal::received() != 0) throw MeterStopped(name, StopSignal::received());
    // Merged, so that a failure message can also quote what the command wrote to its standard
    // error.
    const auto outcome = ChildProcess::runShell(commandLine, ChildProcess::Errors::Merged, timeout_);
    if (outcome.stopped) throw MeterStopped(name, StopSignal::received());
    if (!outcome.status)
        throw MeterError(name, "not done within " + std::to_string(timeout_.count()) + " ms");
    if (*outcome.status != 0)
        throw MeterError(name,
                         "exit status " + std::to_string(*outcome.status) + ", " + briefly(outcome.output));
}
