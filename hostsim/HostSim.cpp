#include "hostsim/HostSim.h"

#include <vector>

#include "hostsim/ChangeLog.h"
#include "hostsim/Journal.h"
#include "hostsim/Scenario.h"

namespace hostsim {
namespace {

std::vector<void (*)()>& resetHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

}  // namespace

ResetHook::ResetHook(void (*reset)()) { resetHooks().push_back(reset); }

void resetWorld() {
    for (auto reset : resetHooks()) reset();
    Journal::clear();
    ChangeLog::clear();
}

HostSim::HostSim(const Scenario& scenario) {
    resetWorld();
    try {
        scenario.apply();
    } catch (...) {
        resetWorld();
        throw;
    }
    // The scenario's own settings are not host calls of the test.
    Journal::clear();
    ChangeLog::clear();
}

}  // namespace hostsim
