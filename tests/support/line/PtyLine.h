#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "FactoryProtocol.h"
#include "TavoBuildConfig.h"

namespace tavotest {

using namespace std::chrono_literals;

// A real pseudo-terminal standing in for the factory serial line. The terminal end
// is linked at the configured device path (replacing a stale link), so the console
// opens it as it would open the UART; the test talks on the other end as the
// station. The terminal end is put in raw mode at start, like a UART, and is kept
// open by the fixture so that the line never hangs up between the console's writes.
class PtyLine {
public:
    explicit PtyLine(std::string devicePath = TAVO_UART_DEVICE);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& devicePath() const { return path_; }
    int stationFd() const { return master_; }
    int terminalFd() const { return slave_; }

    // Sends bytes as the station.
    void send(std::string_view bytes);
    void send(std::initializer_list<std::uint8_t> bytes);

    // Reads until exactly count bytes have arrived or the timeout passes; returns what
    // arrived.
    std::string receive(std::size_t count, std::chrono::milliseconds timeout = 1000ms);
    // Reads whatever arrives until the line has been quiet for the given time.
    std::string receiveUntilQuiet(std::chrono::milliseconds quiet = 100ms,
                                  std::chrono::milliseconds limit = 2000ms);

    termios attributes() const;
    void setAttributes(const termios& attributes);

private:
    std::string path_;
    int master_ = -1;
    int slave_ = -1;
};

// The factory protocol's frame of a command with up to three argument bytes, as the
// bytes the station writes.
std::string frame(std::uint8_t command, std::initializer_list<std::uint8_t> arguments = {});
inline std::string frame(factoryprotocol::Command command,
                         std::initializer_list<std::uint8_t> arguments = {}) {
    return frame(static_cast<std::uint8_t>(command), arguments);
}

}  // namespace tavotest
