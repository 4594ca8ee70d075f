/*
 * Simulates the host's Ethernet address control on one state object guarded by a mutex. The
 * Tavo_Network_Control calls read or replace the stored address and journal themselves, while the
 * hostsim functions inspect or preset that address and set how many coming reads or writes fail. A
 * reset hook is given the function that restores the starting state.
 */
#include "hostsim/NetworkSim.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host/Tavo_Network_Control.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

struct NetworkState {
    MacAddress address{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Counts the reads still due to fail; zero or a negative count lets them succeed.
    int failingReads = 0;
    int failingWrites = 0;
};

std::mutex& networkMutex() {
    static std::mutex mutex;
    return mutex;
}

NetworkState& network() {
    static NetworkState state;
    return state;
}

void resetNetwork() {
    const std::lock_guard<std::mutex> lock(networkMutex());
    // Replacing the whole state also cancels failures that are still pending.
    network() = NetworkState{};
}

const ResetHook reset(resetNetwork);

std::string text(const unsigned char* mac) {
    // Six hex pairs and five colons make 17 characters, plus the terminator.
    char formatted[18];
    std::snprintf(formatted, sizeof formatted, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return formatted;
}

}  // namespace

MacAddress networkAddress() {
    const std::lock_guard<std::mutex> lock(networkMutex());
    return network().address;
}

void setNetworkAddress(const MacAddress& address) {
    const std::lock_guard<std::mutex> lock(networkMutex());
    network().address = address;
}

void failNetworkReads(int count) {
    const std::lock_guard<std::mutex> lock(networkMutex());
    network().failingReads = count;
}

void failNetworkWrites(int count) {
    const std::lock_guard<std::mutex> lock(networkMutex());
    network().failingWrites = count;
}

}  // namespace hostsim

using hostsim::Journal;

Tavo_Network_Control* Tavo_Network_Control::GetInstance() {
    static Tavo_Network_Control instance;
    return &instance;
}

int Tavo_Network_Control::GetEthMacAddress(tavo_network_mac_s* address) {
    const std::lock_guard<std::mutex> lock(hostsim::networkMutex());
    auto& state = hostsim::network();
    const bool fails = state.failingReads > 0;
    if (fails) {
        // A failing read uses up one count and leaves the caller's buffer untouched: after
        // failNetworkReads(2), two calls return -1 and the third copies the address.
        --state.failingReads;
    } else {
        std::memcpy(address->mac, state.address.data(), sizeof address->mac);
    }
    Journal::call("GetEthMacAddress");
    return fails ? -1 : 0;
}

int Tavo_Network_Control::SetEthMacAddress(tavo_network_mac_s address, unsigned char persist) {
    const std::lock_guard<std::mutex> lock(hostsim::networkMutex());
    auto& state = hostsim::network();
    const bool fails = state.failingWrites > 0;
    if (fails) {
        --state.failingWrites;
    } else {
        std::memcpy(state.address.data(), address.mac, sizeof address.mac);
    }
    // Failed writes are journaled too, with the requested address; persist is recorded but does
    // not affect what is stored.
    Journal::call("SetEthMacAddress", hostsim::text(address.mac), persist);
    return fails ? -1 : 0;
}
