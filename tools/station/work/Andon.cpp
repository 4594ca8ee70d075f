/*
 * Runs a configured shell command to signal one set's verdict, and turns whatever goes wrong into
 * a line of text instead of an exception for a failed start. Closing the input, draining the
 * output and waiting for the exit share one deadline.
 */
#include "Andon.h"

#include <system_error>

#include "ChildProcess.h"
#include "StopSignal.h"

// Keeps what follows the first colon. Without a colon, npos + 1 wraps to 0 and the whole spec is
// the command.
Andon::Andon(const std::string& spec) : command_(spec.substr(spec.find(':') + 1)) {}

std::string Andon::signal(const std::string& fixture, const std::string& serial, const std::string& verdict,
                          const std::string& reason) const {
    const auto deadline = ChildProcess::Clock::now() + limit;
    try {
        ChildProcess child({"/bin/sh", "-c", command_ + " \"$@\"", "andon", fixture, serial, verdict, reason},
                           {"TAVO_FIXTURE=" + fixture, "TAVO_SERIAL=" + serial, "TAVO_VERDICT=" + verdict,
                            "TAVO_REASON=" + reason},
                           ChildProcess::Errors::Inherited);
        child.closeInput();
        // Its output is read and dropped, so that a chatty lamp never blocks on it.
        std::string line;
        while (child.readLine(line, deadline) == ChildProcess::Read::Line) {
        }
        const std::optional<int> status = child.wait(deadline);
        if (!status) {
            child.kill();
            // A missing status has two causes, and a stop signal is reported as such rather than
            // as the limit running out.
            if (StopSignal::received() != 0) return "the andon was stopped";
            return "the andon was killed after " + std::to_string(limit.count()) + " s";
        }
        if (*status != 0) return "the andon ended with status " + std::to_string(*status);
    } catch (const std::system_error& error) {
        return std::string("the andon could not be started: ") + error.what();
    }
    return {};
}
