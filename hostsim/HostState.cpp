/*
 * Copies the simulated host's source, picture and database state into one HostState value while a
 * process-wide mutex is held, so writers that take the same lock cannot change it halfway through
 * the copy.
 */
#include "hostsim/HostState.h"

#include <iterator>

#include "hostsim/ControlSim.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/PictureSim.h"

namespace hostsim {

std::unique_lock<std::mutex> lockWorld() {
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

HostState hostState() {
    // The mutex is not recursive, so a caller already holding lockWorld() must release it first.
    const auto lock = lockWorld();
    HostState state;
    state.currentSource = control().currentSource;
    state.backlight = picture().backlight;
    state.appliedColorTemperature = picture().appliedColorTemperature;
    const auto& records = database().pictureModes;
    state.pictureModes.assign(std::begin(records), std::end(records));
    state.whiteBalance = database().whiteBalance;
    return state;
}

}  // namespace hostsim
