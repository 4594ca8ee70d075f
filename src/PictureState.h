#pragma once

#include "host/HxlTypes.h"

// Module state of the factory picture commands: one per process, not per picture
// object, and touched only by the console's receive thread, so no lock guards it.
namespace picturestate {

// Set by the unlock handshake and never cleared while the process lives.
extern unsigned char unlocked;

// Words loaded for a relative white-balance step and stored back after it.
extern HXL_PQL_COLOR_TEMPEX_DATA workingWords;
// Filled whole by the database's colour-temperature read on a direct set, so it must
// be exactly the host's record.
extern HXL_PQL_COLOR_TEMPEX_DATA directSetWords;

}  // namespace picturestate
