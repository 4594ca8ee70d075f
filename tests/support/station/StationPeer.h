#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "PtyLine.h"
#include "TempFolder.h"

// The set's side of the station suites: a pseudo-terminal whose terminal end the
// station opens as its serial port, in a folder of its own so that suites never
// share a line.
namespace stationtest {

using namespace std::chrono_literals;

class StationPeer {
public:
    StationPeer();
    StationPeer(const StationPeer&) = delete;
    StationPeer& operator=(const StationPeer&) = delete;

    // What the station opens.
    const std::string& port() const { return line_->devicePath(); }
    tavotest::PtyLine& line() { return *line_; }
    const std::string& folder() const { return folder_.path(); }

    // The next frame the station sent (its length taken from the header byte), or
    // what arrived of it within frameWait: far above the time a station takes to send
    // it, silences it waits out before included.
    std::string nextFrame();
    static constexpr std::chrono::milliseconds frameWait = 60s;
    void send(const std::string& bytes) { line_->send(bytes); }
    // Whatever the station sent that was not read yet. Call once the station has
    // ended: all it wrote is on the line by then.
    std::string leftOver();
    // Closes the set's end of the line, as when the set is unplugged.
    void hangUp() { line_.reset(); }

    // Writes a file in the peer's folder and returns its path.
    std::string writeFile(const std::string& name, const std::string& content) const;

private:
    // The line goes first, then its folder.
    tavotest::TempFolder folder_;
    std::unique_ptr<tavotest::PtyLine> line_;
};

}  // namespace stationtest
