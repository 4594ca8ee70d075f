/*
 * Gets a set's serial either by running a command or by reading lines from a serial port that
 * stays open between sets. Bytes from the port gather in a buffer, from which the newest whole
 * line is taken and then checked as a label. Calling forget() between sets empties that buffer and
 * the port's input, so that a late scan is not given to the next set.
 */
#include "Scanner.h"

#include <cstdio>

#include "ChildProcess.h"
#include "LineFile.h"
#include "StationError.h"

namespace {

constexpr std::string_view commandPrefix = "command:";

// 1500 ms reads "1.5 s" and 2000 ms reads "2 s".
std::string seconds(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

}  // namespace

Scanner::Scanner(std::string spec, unsigned baud) : spec_(std::move(spec)), baud_(baud) {}

Scanner::Scan Scanner::take(std::chrono::milliseconds timeout) {
    Scan scan = spec_.starts_with(commandPrefix) ? fromCommand(timeout) : fromPort(timeout);
    // Both sources return an empty Scan when nothing came; it gets its wording here, and a problem
    // already told is kept.
    if (scan.serial.empty() && scan.problem.empty()) scan.problem = "no scan within " + seconds(timeout);
    return scan;
}

void Scanner::forget() {
    read_.clear();
    if (port_) port_->discardInput();
    ready();
}

void Scanner::ready() {
    if (port_ || spec_.starts_with(commandPrefix)) return;
    try {
        port_.emplace(spec_, baud_);
    } catch (const StationError&) {
        // Tried again, and told, at the next set's scan.
    }
}

Scanner::Scan Scanner::fromCommand(std::chrono::milliseconds timeout) const {
    const ChildProcess::Outcome outcome =
        ChildProcess::runShell(spec_.substr(commandPrefix.size()), ChildProcess::Errors::Inherited, timeout);
    // No exit status counts as no scan, so take() reports the timeout.
    if (!outcome.status) return {};
    if (*outcome.status != 0)
        return {"", "the scanner's command ended with status " + std::to_string(*outcome.status)};
    // Without a newline, find gives npos and the whole output is the line.
    std::string line = outcome.output.substr(0, outcome.output.find('\n'));
    return checked(std::move(line));
}

Scanner::Scan Scanner::fromPort(std::chrono::milliseconds timeout) {
    const auto deadline = SerialPort::Clock::now() + timeout;
    try {
        if (!port_) port_.emplace(spec_, baud_);
        // What came while the set arrived is there already; a read that waits for more
        // ends at the deadline or the first line.
        std::string line = lastLine();
        while (line.empty() && port_->readSome(read_, deadline)) line = lastLine();
        return line.empty() ? Scan{} : checked(std::move(line));
    } catch (const StationError& error) {
        // A stop signal must end the run, so it is passed on instead of becoming a scan problem.
        if (error.status() == ExitStatus::Interrupted) throw;
        // A scanner unplugged is opened anew at the next set.
        port_.reset();
        // Half a line from the lost port would otherwise be joined to the first one from the new
        // port.
        read_.clear();
        return {"", std::string("the scanner: ") + error.what()};
    }
}

std::string Scanner::lastLine() {
    // What follows the last line end is an unfinished line and stays in read_ for the next read to
    // complete.
    const std::size_t end = read_.find_last_of("\r\n");
    if (end == std::string::npos) return {};
    std::string lines = read_.substr(0, end);
    read_.erase(0, end + 1);
    // Walks back over empty pieces, since "\r\n" counts as two line ends: "A1\r\nB2\r\n" is cut to
    // "A1\r\nB2\r", gives an empty piece, then "B2". The older "A1" is dropped.
    for (;;) {
        const std::size_t start = lines.find_last_of("\r\n");
        std::string line = start == std::string::npos ? lines : lines.substr(start + 1);
        if (!line.empty() || start == std::string::npos) return line;
        lines.resize(start);
    }
}

Scanner::Scan Scanner::checked(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string problem = LineFile::labelProblem(line);
    if (!problem.empty()) return {"", "the scanner sent no serial: " + problem};
    return {std::move(line), ""};
}
