#pragma once

#include "host/Tavo_Factory_Mode.h"

namespace hostsim {

// The stand-in's own factory-mode object: what GetTavoFactoryMode hands out at start.
// Its white-balance words live in the database state (DatabaseSim.h).
Tavo_Factory_Mode& defaultFactoryMode();

}  // namespace hostsim
