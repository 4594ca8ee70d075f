#include "station_peer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "StationCli.h"

namespace stationtest {

StationPeer::StationPeer() {
    char pattern[] = "/tmp/tavo-station-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    line_ = std::make_unique<tavotest::PtyLine>(folder_ + "/ttyStation");
}

StationPeer::~StationPeer() {
    line_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string StationPeer::nextFrame() {
    std::string frame = line_->receive(1, 1s);
    if (frame.empty()) return frame;
    const std::size_t length = static_cast<unsigned char>(frame[0]) >> 5;
    if (frame.size() < length) frame += line_->receive(length - frame.size(), 1s);
    return frame;
}

std::string StationPeer::leftOver() { return line_->receiveUntilQuiet(20ms, 1s); }

std::string StationPeer::writeFile(const std::string& name, const std::string& content) const {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

StationRun::StationRun(std::vector<std::string> arguments)
    : thread_(
          [this, arguments = std::move(arguments)] { status_ = StationCli::run(arguments, out_, err_); }) {}

StationRun::~StationRun() {
    if (thread_.joinable()) thread_.join();
}

int StationRun::wait() {
    if (thread_.joinable()) thread_.join();
    return status_;
}

Finished runStation(std::vector<std::string> arguments) {
    StationRun run(std::move(arguments));
    int status = run.wait();
    return {status, run.out(), run.err()};
}

}  // namespace stationtest
