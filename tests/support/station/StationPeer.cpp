#include "station_peer.h"

#include <fstream>

#include "FactoryProtocol.h"
#include "StationCli.h"

namespace stationtest {

StationPeer::StationPeer()
    : folder_("tavo-station-test"), line_(std::make_unique<tavotest::PtyLine>(folder_ / "ttyStation")) {}

std::string StationPeer::nextFrame() {
    std::string frame = line_->receive(1, 1s);
    if (frame.empty()) return frame;
    const std::size_t length = factoryprotocol::announcedLength(static_cast<std::uint8_t>(frame[0]));
    if (frame.size() < length) frame += line_->receive(length - frame.size(), 1s);
    return frame;
}

std::string StationPeer::leftOver() { return line_->receiveUntilQuiet(20ms, 1s); }

std::string StationPeer::writeFile(const std::string& name, const std::string& content) const {
    std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

StationRun::StationRun(std::vector<std::string> arguments, std::string input)
    : in_(std::move(input)), thread_([this, arguments = std::move(arguments)] {
          status_ = StationCli::run(arguments, in_, out_, err_);
      }) {}

StationRun::~StationRun() {
    if (thread_.joinable()) thread_.join();
}

int StationRun::wait() {
    if (thread_.joinable()) thread_.join();
    return status_;
}

Finished runStation(std::vector<std::string> arguments, std::string input) {
    StationRun run(std::move(arguments), std::move(input));
    int status = run.wait();
    return {status, run.out(), run.err()};
}

}  // namespace stationtest
