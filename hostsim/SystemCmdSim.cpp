/*
 * SystemCmd runs nothing: it journals the command text and returns the result held in the shared
 * state, which a reset puts back to 0.
 */
#include "hostsim/SystemCmdSim.h"

#include "host/SystemCmd.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

void resetSystemCmd() { systemCmd() = SystemCmdState{0}; }

const ResetHook reset(resetSystemCmd);

}  // namespace

SystemCmdState& systemCmd() {
    static SystemCmdState state{0};
    return state;
}

}  // namespace hostsim

int SystemCmd(const char* command) {
    hostsim::Journal::call("SystemCmd", command);
    return hostsim::systemCmd().result;
}
