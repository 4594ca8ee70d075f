#pragma once

#include <cstdint>
#include <vector>

#include "host/Tavo_CEC.h"

namespace hostsim {

// State of the stand-in CEC service: the customer tables last handed over. Start
// state: no tables, construction succeeds.
struct CecState {
    const _ST_CEC_IR_KEY_PAIR_S* keyTableFromTvtoDev;
    const _ST_CEC_IR_KEY_PAIR_S* keyTableFromDevtoTv;
    const ISO639_2_LANG* languageCodeTable;
    const _ST_CEC_INPUTDEVICE_KEY_PAIR_S* inputDeviceKeyTable;
    // When set, the Tavo_CEC constructor throws std::runtime_error.
    bool constructorThrows;
};

CecState& cec();

// The rows the host takes from each table handed over, end rows left out; empty when
// no table was handed over.
std::vector<_ST_CEC_IR_KEY_PAIR_S> keyRowsFromTvtoDev();
std::vector<_ST_CEC_IR_KEY_PAIR_S> keyRowsFromDevtoTv();
std::vector<ISO639_2_LANG> languageCodeRows();
std::vector<_ST_CEC_INPUTDEVICE_KEY_PAIR_S> inputDeviceKeyRows();

}  // namespace hostsim
