#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "host/HxlTypes.h"
#include "host/Tavo_System_Database.h"

namespace hostsim {

// What the factory picture commands can change on the stand-in, copied at one moment:
// the current input source, the picture service's backlight and last applied words,
// every source's picture-mode record and the stored white-balance words.
struct HostState {
    using WordsKey = std::pair<std::int32_t, std::int32_t>;  // colour temperature, source

    HXL_INPUT_SOURCE_TYPE currentSource{};
    unsigned long backlight = 0;
    std::optional<HXL_PQL_COLOR_TEMPEX_DATA> appliedColorTemperature;
    std::vector<ST_PICTURE_MODE_SETTING> pictureModes;  // indexed by source
    std::map<WordsKey, HXL_PQL_COLOR_TEMPEX_DATA> whiteBalance;
};

// The lock of the stand-in's picture state. Every host operation that changes that
// state holds it while it does; hostState() takes it to copy. A thread other than the
// console's (a meter, say) reads the state only through hostState().
std::unique_lock<std::mutex> lockWorld();

// A consistent copy of the picture state; safe from any thread.
HostState hostState();

}  // namespace hostsim
