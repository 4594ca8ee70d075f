#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleThread.h"
#include "PtyLine.h"
#include "Tavo_Picture_Customer.h"
#include "TempFolder.h"
#include "WireDamage.h"
#include "hostsim/HostSim.h"

// A set in the test's own process for the station suites: the console's loop on the
// stand-in host, on a pseudo-terminal at the console's device path, and a second
// pseudo-terminal whose terminal end the station opens, with a thread relaying bytes
// between the two lines' other ends, as the simulator's virtual line does. The set
// starts locked, as after power-on. Stops the relay and the loop when it goes. Given
// damage, the relay does it to the bytes it moves (WireDamage.h).
namespace stationtest {

class ConsoleSet {
public:
    explicit ConsoleSet(std::vector<Damage> damage = {});
    ~ConsoleSet();
    ConsoleSet(const ConsoleSet&) = delete;
    ConsoleSet& operator=(const ConsoleSet&) = delete;

    // What the station opens.
    const std::string& port() const { return stationLine_.devicePath(); }
    const std::string& folder() const { return folder_.path(); }

private:
    void relay();

    hostsim::HostSim host_;
    Tavo_Picture_Customer picture_;
    tavotest::TempFolder folder_;
    tavotest::PtyLine consoleLine_;
    tavotest::PtyLine stationLine_;
    std::optional<tavotest::ConsoleThread> loop_;
    WireDamage damage_;
    int stopPipe_[2] = {-1, -1};
    std::thread relay_;
};

}  // namespace stationtest
