#pragma once

#include <stdexcept>
#include <string>

// Exit statuses of tavo-station. Scripts and the integration tests rely on them, and
// --help lists them; keep the numbers.
enum class ExitStatus : int {
    Done = 0,             // the set acknowledged ("ACK"), or the digest verified
    Refused = 1,          // the set answered "NAK", or the digest did not verify
    Usage = 2,            // bad command line, script line, key file or unlock file
    NoReply = 3,          // no complete reply within the timeout
    PortFailure = 4,      // the port could not be opened or set up, or it failed
    UnexpectedReply = 5,  // a reply came, but not one of the shapes the command has
    Interrupted = 6,      // SIGINT or SIGTERM; the tool exits with 128 + the signal
};

// Ends the current command (or the whole run, for port failures) with its status.
// Messages are for a person: they name the port or the file and the cause, and never
// hold the key or the unlock value.
class StationError : public std::runtime_error {
public:
    StationError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};
