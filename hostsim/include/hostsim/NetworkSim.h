#pragma once

#include <array>

namespace hostsim {

using MacAddress = std::array<unsigned char, 6>;

// State of the stand-in network control. Start state: the interface holds
// 00:11:22:33:44:55 and every read and write works. Reached from the MAC check
// thread too, so it is kept behind a lock and read and changed only through these
// functions.
MacAddress networkAddress();
void setNetworkAddress(const MacAddress& address);
// The next count address reads (GetEthMacAddress) or writes (SetEthMacAddress) fail.
void failNetworkReads(int count);
void failNetworkWrites(int count);

}  // namespace hostsim
