/*
 * Simulates picture control around one shared PictureState. The backlight and colour temperature
 * calls journal themselves, then take lockWorld() before using that state, and the two setters
 * also record the kind of change. The other operations leave the state alone and return fixed
 * results.
 */
#include "hostsim/PictureSim.h"

#include "host/Tavo_Picture.h"
#include "hostsim/ChangeLog.h"
#include "hostsim/HostSim.h"
#include "hostsim/HostState.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

// Both first use and reset start from here, with backlight 50 and no colour temperature applied.
PictureState startState() { return PictureState{50, std::nullopt}; }

void resetPicture() { picture() = startState(); }

const ResetHook reset(resetPicture);

}  // namespace

// Returns an unguarded reference, so code that may run alongside others should hold lockWorld()
// while using it. The local static is built on the first call.
PictureState& picture() {
    static PictureState state = startState();
    return state;
}

}  // namespace hostsim

using hostsim::Journal;

Tavo_Picture::Tavo_Picture() = default;
Tavo_Picture::~Tavo_Picture() = default;

unsigned char Tavo_Picture::SetPictureMode(HXL_INPUT_SOURCE_TYPE source, PICTURE_ITEM item,
                                           unsigned char value) {
    Journal::call("SetPictureMode", source, item, value);
    return 1;
}

// Notes a panel settings change without altering PictureState.
unsigned char Tavo_Picture::SetCustomer() {
    Journal::call("SetCustomer");
    hostsim::ChangeLog::record({hostsim::HostChange::Kind::PanelSettings});
    return 1;
}

unsigned char Tavo_Picture::SetGammaParameter(long param1, long param2) {
    Journal::call("SetGammaParameter", param1, param2);
    return 1;
}

// The table is left untouched and out of the journal; only param is recorded.
unsigned char Tavo_Picture::CalGammaTable(GAMMA_TABLE_t* /*table*/, long param) {
    Journal::call("CalGammaTable", param);
    return 1;
}

unsigned char Tavo_Picture::SetScalerGammaTable(GAMMA_TABLE_t* /*table*/) {
    Journal::call("SetScalerGammaTable");
    return 1;
}

unsigned char Tavo_Picture::GetScalerMotion() {
    Journal::call("GetScalerMotion");
    return 0;
}

unsigned char Tavo_Picture::PanelInitial(const char* panelName) {
    // A null name is journaled as an empty string.
    Journal::call("PanelInitial", panelName ? panelName : "");
    return 1;
}

void Tavo_Picture::DynamicBacklightControlHandler() { Journal::call("DynamicBacklightControlHandler"); }

unsigned char Tavo_Picture::GetInput2FivePoint(HXL_INPUT_SOURCE_TYPE source, unsigned char point,
                                               unsigned char* value) {
    Journal::call("GetInput2FivePoint", source, point);
    // The output pointer is optional; the result is 1 either way.
    if (value) *value = 0;
    return 1;
}

unsigned long Tavo_Picture::GetBacklight() {
    Journal::call("GetBacklight");
    const auto lock = hostsim::lockWorld();
    return hostsim::picture().backlight;
}

unsigned char Tavo_Picture::SetBacklight(unsigned long level) {
    Journal::call("SetBacklight", level);
    // Held until return, so no other holder of lockWorld() runs between the store and the change
    // record.
    const auto lock = hostsim::lockWorld();
    hostsim::picture().backlight = level;
    hostsim::ChangeLog::record({hostsim::HostChange::Kind::Backlight});
    return 1;
}

// data must not be null, because its fields are read for the journal before anything else. The
// whole structure is then copied, so the caller keeps ownership.
unsigned char Tavo_Picture::SetColorTemperatureEx(const HXL_PQL_COLOR_TEMPEX_DATA* data) {
    Journal::call("SetColorTemperatureEx", data->u16RedGain, data->u16GreenGain, data->u16BlueGain,
                  data->u16RedOffset, data->u16GreenOffset, data->u16BlueOffset);
    const auto lock = hostsim::lockWorld();
    hostsim::picture().appliedColorTemperature = *data;
    hostsim::ChangeLog::record({hostsim::HostChange::Kind::AppliedWhiteBalance});
    return 1;
}
