#pragma once

#include <initializer_list>

#include "host/HxlTypes.h"
#include "host/Tavo_Control.h"

class Tavo_Picture;
class Tavo_Factory_Mode;
class Tavo_System_Database;
class Tavo_Network_Control;

namespace hostsim {

// State of the stand-in control object and of the service getters.
// Start state: sources 0, 2, 16 and 23 exist, the current source is 23, no picture
// service, the stand-in's own factory-mode service, DVB customer database and network
// control (NetworkSim.h).
struct ControlState {
    HXL_INPUT_SOURCE_TYPE currentSource;
    ST_INPUT_SOURCE_INFO sourceTable[HXL_INPUT_SOURCE_NUM];
    // What the Tavo_Control_common getters hand out; null means absent.
    Tavo_Picture* picture;
    Tavo_Factory_Mode* factoryMode;
    Tavo_System_Database* database;
    Tavo_Network_Control* network;
};

ControlState& control();

// Marks exactly these sources as existing in the input-source table.
void setExistingSources(std::initializer_list<int> sources);

}  // namespace hostsim
