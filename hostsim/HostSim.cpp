#include "hostsim/HostSim.h"

#include <vector>

#include "hostsim/Journal.h"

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
}

}  // namespace hostsim
