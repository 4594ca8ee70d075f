/*
 * Stands in for the host's control object, whose answers come from one shared state: the current
 * input source, the source table and pointers to the other simulated parts. Tests shape that state
 * through control() or setExistingSources(), and SetInputSource() changes it as the host would,
 * leaving an entry in the change log. Resetting the world rebuilds the start state.
 */
#include "hostsim/ControlSim.h"

#include <cstring>

#include "host/Tavo_Network_Control.h"
#include "hostsim/ChangeLog.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/FactoryModeSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/HostState.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

// Clears the whole table first, so the list replaces the earlier set instead of adding to it. A
// number outside the table is skipped.
void markExisting(ControlState& state, std::initializer_list<int> sources) {
    std::memset(state.sourceTable, 0, sizeof(state.sourceTable));
    for (int source : sources) {
        if (source >= 0 && source < HXL_INPUT_SOURCE_NUM) state.sourceTable[source].u32Exist = 1;
    }
}

ControlState startState() {
    ControlState state{};
    state.currentSource = static_cast<HXL_INPUT_SOURCE_TYPE>(23);
    markExisting(state, {0, 2, 16, 23});
    // There is no picture object at the start, so GetTavoPicture() gives null until a test sets
    // one.
    state.picture = nullptr;
    // The parts below are built on first use, so this also works during static initialisation.
    state.factoryMode = &defaultFactoryMode();
    state.database = &dvbDatabase();
    state.network = Tavo_Network_Control::GetInstance();
    return state;
}

void resetControl() { control() = startState(); }

const ResetHook reset(resetControl);

}  // namespace

ControlState& control() {
    static ControlState state = startState();
    return state;
}

// Leaves the current source alone, even when the new list no longer holds it.
void setExistingSources(std::initializer_list<int> sources) { markExisting(control(), sources); }

}  // namespace hostsim

using hostsim::Journal;

Tavo_Picture* Tavo_Control_common::GetTavoPicture() { return hostsim::control().picture; }
Tavo_Factory_Mode* Tavo_Control_common::GetTavoFactoryMode() { return hostsim::control().factoryMode; }
Tavo_System_Database* Tavo_Control_common::GetTavoSystemDatabase() { return hostsim::control().database; }
Tavo_Network_Control* Tavo_Control_common::GetTavoNetwork() { return hostsim::control().network; }

Tavo_Control* Tavo_Control::GetInstance() {
    static Tavo_Control instance;
    return &instance;
}

HXL_INPUT_SOURCE_TYPE Tavo_Control::GetCurrentInputSource() {
    Journal::call("GetCurrentInputSource");
    return hostsim::control().currentSource;
}

ST_INPUT_SOURCE_INFO* Tavo_Control::GetInputSourceTable() {
    Journal::call("GetInputSourceTable");
    return hostsim::control().sourceTable;
}

unsigned char Tavo_Control::SetInputSource(HXL_INPUT_SOURCE_TYPE source, unsigned char param1,
                                           unsigned char param2, unsigned char param3, unsigned char param4,
                                           unsigned char param5) {
    Journal::call("SetInputSource", source, param1, param2, param3, param4, param5);
    // Held until the return, so the new source and its log entry are made under one lock. The
    // source is not checked against the table.
    const auto lock = hostsim::lockWorld();
    hostsim::control().currentSource = source;
    hostsim::ChangeLog::record({hostsim::HostChange::Kind::InputSource, source});
    return 1;
}
