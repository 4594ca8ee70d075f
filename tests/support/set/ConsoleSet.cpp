/*
 * Runs the console loop on one pseudo-terminal and copies bytes both ways between it and the line
 * the station opens. The constructor sets the picture, starts the loop, waits for its start line
 * and only then starts the relay, so the station does not get that line. Teardown runs the other
 * way: the relay first, then the loop, then the pipe.
 */
#include "ConsoleSet.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "FactoryProtocol.h"
#include "hostsim/ControlSim.h"

namespace stationtest {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view startLine = factoryprotocol::startLine;

// Moves what one end has to say to the other; false when the line is gone.
bool forward(int from, int to) {
    char bytes[512];
    const ssize_t got = ::read(from, bytes, sizeof bytes);
    if (got <= 0) return false;
    // write may take only part: with 512 read and 200 written, the next pass starts at byte 200.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t written = ::write(to, bytes + sent, static_cast<std::size_t>(got - sent));
        if (written < 0) return false;
        sent += written;
    }
    return true;
}

}  // namespace

ConsoleSet::ConsoleSet() : folder_("tavo-station-set"), stationLine_(folder_ / "ttyStation") {
    hostsim::control().picture = &picture_;
    loop_.emplace();
    if (consoleLine_.receive(startLine.size(), 2s) != startLine)
        throw std::runtime_error("the console did not start");
    if (::pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
    relay_ = std::thread([this] { relay(); });
}

ConsoleSet::~ConsoleSet() {
    const char stop = 0;
    // This byte is what wakes the relay from its unlimited poll; without it the join could wait
    // forever.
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
        if ((watched[1].revents & POLLIN) && !forward(watched[1].fd, watched[2].fd)) return;
        if ((watched[2].revents & POLLIN) && !forward(watched[2].fd, watched[1].fd)) return;
    }
}

}  // namespace stationtest
