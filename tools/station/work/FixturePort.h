#pragma once

#include <optional>
#include <string>

#include "SerialPort.h"

// A fixture's serial port, kept open between its sets and opened again after it went: a
// USB adapter pulled (the device gone, reads failing with EIO or ENODEV) comes back
// under the same name, best a /dev/serial/by-path/ one, which a replug keeps.
class FixturePort {
public:
    FixturePort(std::string path, unsigned baud);
    ~FixturePort();
    FixturePort(const FixturePort&) = delete;
    FixturePort& operator=(const FixturePort&) = delete;

    // The open port, opening it when it is not; null while it cannot be opened, and
    // problem() says why.
    SerialPort* open();
    // The port failed: it is closed, to be opened anew, and problem() says why.
    void lost(const std::string& why);
    // Puts the port back as it was found, for another to open it (a set's calibration).
    void close();

    // While the port is gone: a descriptor that has input once something is made in
    // its folder (the device node, or the link to it, back), so that the wait for it
    // ends then rather than at its next look; -1 when the folder cannot be watched.
    int appearances();

    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }

private:
    std::string path_;
    unsigned baud_;
    std::optional<SerialPort> port_;
    std::string problem_;
    int watch_ = -1;
};
