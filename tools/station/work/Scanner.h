#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "SerialPort.h"

// Where a fixture's sets' serials come from: a barcode scanner on a serial port (one line
// a set, 8N1 at its speed), kept open across the sets, or "command:CMD", a program that
// prints the serial. A serial is what LineFile::labelProblem takes; anything else read is
// no serial, and says so.
class Scanner {
public:
    struct Scan {
        std::string serial;   // empty when none came
        std::string problem;  // why there is none
    };

    Scanner(std::string spec, unsigned baud);

    // The serial scanned for the set at the fixture now: the latest line the scanner sent
    // since the set before left, or the first that comes within timeout.
    Scan take(std::chrono::milliseconds timeout);
    // Opens a scanner's port ahead of the set, so that a scan that comes early waits in
    // it; one that cannot be opened is tried again, and told of, at the set's scan.
    void ready();
    // The set has left: what was scanned for it is dropped, so that the next set's serial
    // is its own.
    void forget();

private:
    Scan fromCommand(std::chrono::milliseconds timeout) const;
    Scan fromPort(std::chrono::milliseconds timeout);
    // The last whole line in what was read, taken out of it; empty when there is none.
    std::string lastLine();
    static Scan checked(std::string line);

    std::string spec_;
    unsigned baud_;
    std::optional<SerialPort> port_;
    std::string read_;
};
