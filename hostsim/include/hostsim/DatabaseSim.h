#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "host/HxlTypes.h"
#include "host/Tavo_System_Database.h"

namespace hostsim {

// State of the stand-in system database.
// Start state: every source's record has picture mode 0 current, and every mode
// backlight 50 and colour temperature 1. White-balance words that were never stored
// read as 1024 each.
struct DatabaseState {
    ST_PICTURE_MODE_SETTING pictureModes[HXL_INPUT_SOURCE_NUM];
    // Keyed by (colour temperature, input source). Shared with the factory-mode
    // service's GetWBGainOffsetEx/SetWBGainOffsetEx, as on the set.
    std::map<std::pair<std::int32_t, std::int32_t>, HXL_PQL_COLOR_TEMPEX_DATA> whiteBalance;
};

DatabaseState& database();

// The white-balance words stored for a colour temperature and a source (created with
// the start value when absent).
HXL_PQL_COLOR_TEMPEX_DATA& whiteBalanceWords(std::int32_t colorTemp, std::int32_t source);

// The stand-in's own database object: what GetTavoSystemDatabase hands out at start.
Tavo_System_Database_DVB_Customer& dvbDatabase();
// A database that is not the DVB customer database, for tests of that case.
Tavo_System_Database& plainDatabase();

}  // namespace hostsim
