#include "station_console_set.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "FactoryProtocol.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostState.h"

namespace stationtest {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view startLine = factoryprotocol::startLine;

// The console's input-source values and colour-temperature values behind the choices.
constexpr std::array<std::int32_t, 4> sourceValues = {2, 16, 0, 23};
constexpr std::array<std::int32_t, 3> temperatureValues = {1, 2, 0};

whitebalance::Words wordsOf(const hostsim::HostState& state, std::int32_t temperature, std::int32_t source) {
    const auto found = state.whiteBalance.find({temperature, source});
    whitebalance::Words words{};
    words.fill(whitebalance::nominalWord);
    if (found == state.whiteBalance.end()) return words;
    const auto& stored = found->second;
    return {stored.u16RedGain,   stored.u16GreenGain,   stored.u16BlueGain,
            stored.u16RedOffset, stored.u16GreenOffset, stored.u16BlueOffset};
}

// Moves what one end has to say to the other; false when the line is gone.
bool forward(int from, int to) {
    char bytes[512];
    const ssize_t got = ::read(from, bytes, sizeof bytes);
    if (got <= 0) return false;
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

HostPanelMeter::HostPanelMeter(std::optional<std::uint64_t> panelSeed, double meterNoise,
                               std::optional<std::uint64_t> meterSeed)
    : panel_(panelSeed), noise_(meterNoise, meterSeed) {}

whitebalance::Xyz HostPanelMeter::read() {
    const hostsim::HostState state = hostsim::hostState();
    const auto source = static_cast<std::size_t>(state.currentSource);
    const auto& record = state.pictureModes.at(source);
    const auto temperature = static_cast<std::int32_t>(record.astMode[record.u32CurrentMode].eColorTemp);
    return noise_.read(panel_.light(level_, wordsOf(state, temperature, static_cast<std::int32_t>(source)),
                                    static_cast<double>(state.backlight)));
}

whitebalance::Xyz HostPanelMeter::truthAt(unsigned sourceChoice, unsigned temperatureChoice,
                                          double level) const {
    const hostsim::HostState state = hostsim::hostState();
    return panel_.light(
        level, wordsOf(state, temperatureValues.at(temperatureChoice), sourceValues.at(sourceChoice)),
        static_cast<double>(state.backlight));
}

whitebalance::Words HostPanelMeter::storedWords(unsigned sourceChoice, unsigned temperatureChoice) {
    return wordsOf(hostsim::hostState(), temperatureValues.at(temperatureChoice),
                   sourceValues.at(sourceChoice));
}

}  // namespace stationtest
