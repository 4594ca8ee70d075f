/*
 * Plays the set's end of the line by hand, cutting the station's bytes into frames by the length
 * their first byte announces.
 */
#include "StationPeer.h"

#include <fstream>

#include "FactoryProtocol.h"

namespace stationtest {

StationPeer::StationPeer()
    : folder_("tavo-station-test"), line_(std::make_unique<tavotest::PtyLine>(folder_ / "ttyStation")) {}

std::string StationPeer::nextFrame() {
    std::string frame = line_->receive(1, frameWait);
    if (frame.empty()) return frame;
    const std::size_t length = factoryprotocol::announcedLength(static_cast<std::uint8_t>(frame[0]));
    // The rest gets a frameWait of its own, so a frame cut short comes back shorter than its
    // header announces.
    if (frame.size() < length) frame += line_->receive(length - frame.size(), frameWait);
    return frame;
}

std::string StationPeer::leftOver() { return line_->receiveUntilQuiet(20ms, 1s); }

std::string StationPeer::writeFile(const std::string& name, const std::string& content) const {
    std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace stationtest
