/*
 * Tavo objects are counted as they are built and destroyed, without journal entries. A reset
 * zeroes both counts, even while objects are alive.
 */
#include "host/Tavo.h"

#include "hostsim/HostSim.h"
#include "hostsim/TavoSim.h"

namespace hostsim {
namespace {

void resetTavo() {
    tavo().constructed = 0;
    tavo().destroyed = 0;
}

const ResetHook reset(resetTavo);

}  // namespace

TavoState& tavo() {
    static TavoState state{};
    return state;
}

}  // namespace hostsim

Tavo::Tavo() { ++hostsim::tavo().constructed; }
Tavo::~Tavo() { ++hostsim::tavo().destroyed; }
