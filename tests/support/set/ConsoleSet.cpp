/*
 * Joins the console's pseudo-terminal to the station's with a relay thread that passes each chunk
 * through the damage for its direction. The constructor starts the console loop, takes its start
 * line and only then starts the relay. The destructor goes the other way: it wakes the relay
 * through a pipe, joins it and then stops the loop.
 */
#include "ConsoleSet.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FactoryProtocol.h"
#include "hostsim/ControlSim.h"

namespace stationtest {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view startLine = factoryprotocol::startLine;

// Moves what one end has to say to the other, as the wire brings it; false when the
// line is gone.
template <typename Wire>
bool forward(int from, int to, Wire wire) {
    char bytes[512];
    const ssize_t got = ::read(from, bytes, sizeof bytes);
    if (got <= 0) return false;
    // The wire may return fewer bytes than came, or none while it waits for the rest of a frame;
    // the write loop then does nothing and the line still counts as alive.
    const std::string arrived = wire(std::string_view(bytes, static_cast<std::size_t>(got)));
    for (std::size_t sent = 0; sent < arrived.size();) {
        const ssize_t written = ::write(to, arrived.data() + sent, arrived.size() - sent);
        if (written < 0) return false;
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

ConsoleSet::ConsoleSet(std::vector<Damage> damage)
    : folder_("tavo-station-set"), stationLine_(folder_ / "ttyStation"), damage_(std::move(damage)) {
    hostsim::control().picture = &picture_;
    loop_.emplace();
    // Reading the start line here also keeps it from the station, since the relay does not run
    // yet.
    if (consoleLine_.receive(startLine.size(), 2s) != startLine)
        throw std::runtime_error("the console did not start");
    if (::pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
    relay_ = std::thread([this] { relay(); });
}

ConsoleSet::~ConsoleSet() {
    const char stop = 0;
    // The relay polls without a time limit, so if this byte cannot be written the join below would
    // never return; ending the process beats hanging.
    if (::write(stopPipe_[1], &stop, 1) != 1) std::terminate();
    relay_.join();
    loop_.reset();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void ConsoleSet::relay() {
    std::array<pollfd, 3> watched = {pollfd{stopPipe_[0], POLLIN, 0},
                                     pollfd{consoleLine_.stationFd(), POLLIN, 0},
                                     pollfd{stationLine_.stationFd(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched[0].revents != 0) return;
        const auto toStation = [this](std::string_view bytes) { return damage_.toStation(bytes); };
        const auto toSet = [this](std::string_view bytes) { return damage_.toSet(bytes); };
        if ((watched[1].revents & POLLIN) && !forward(watched[1].fd, watched[2].fd, toStation)) return;
        if ((watched[2].revents & POLLIN) && !forward(watched[2].fd, watched[1].fd, toSet)) return;
    }
}

}  // namespace stationtest
