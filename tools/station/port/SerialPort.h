#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Port.h"

// The station's serial port. All termios handling lives in this one file: it is the
// part whose mistakes only show on the wire (a 0x0D turned into 0x0A, an XON byte
// swallowed, a frame echoed), and whatever it changes must be put back exactly when
// the tool ends, so that a USB adapter is left as it was found.
//
// Open makes the port raw, 8N1, without hardware or software flow control, at the
// given speed, and takes an advisory lock (flock) so that two stations never share a
// port; a port that another program has locked is refused, naming that program. The lock dies with the
// process; an exclusive-open flag (TIOCEXCL) would outlive a killed station on a port that another program
// keeps open, such as the simulator's. Every failure throws StationError with PortFailure, naming the port
// and the cause. Not thread-safe: one session uses the port at a time.
class SerialPort : public Port {
public:
    SerialPort(std::string path, unsigned baud);
    // Puts back the settings found at open (after the output has left) and closes.
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The speeds the port can be set to, slowest first.
    static std::vector<unsigned> supportedBauds();

    const std::string& path() const override { return path_; }

    void discardInput() override;
    void write(std::string_view bytes, Clock::time_point deadline) override;
    // A hang-up throws (PortFailure), a stop signal throws (Interrupted).
    bool readSome(std::string& into, Clock::time_point deadline) override;

private:
    [[noreturn]] void fail(const std::string& what, int error) const;
    // Says what an open that failed with the error needs: access, or a port another
    // program keeps to itself.
    [[noreturn]] void failToOpen(int error) const;
    // Waits for the events until the deadline; false on timeout.
    bool await(short events, Clock::time_point deadline);
    void setUp(unsigned baud);

    std::string path_;
    int fd_ = -1;
    termios saved_{};
};
