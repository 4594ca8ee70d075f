#pragma once

#include <optional>

#include "host/Tavo_Control.h"
#include "host/Tavo_Factory_Mode.h"
#include "host/Tavo_Picture.h"
#include "host/Tavo_System_Database.h"

// The host services that the factory picture commands reach. A host may lack any of
// them, and a record read from a set's flash may be corrupted; a command checks what
// it is about to use before it touches the host, and refuses otherwise, so that the
// factory console never takes the service process down.
struct PictureServices {
    // Which services a command uses.
    struct Needs {
        bool control = false;
        bool database = false;
        bool factoryMode = false;
        bool picture = false;
    };

    // The services that `needs` names (the others stay null), or nothing when the host
    // lacks one of them.
    static std::optional<PictureServices> fetch(Needs needs);

    Tavo_Control* control = nullptr;
    Tavo_System_Database* database = nullptr;
    Tavo_Factory_Mode* factoryMode = nullptr;
    Tavo_Picture* picture = nullptr;
};

// Numbers of the host's enumerations, passed through unchanged.
constexpr HXL_INPUT_SOURCE_TYPE inputSource(int value) { return static_cast<HXL_INPUT_SOURCE_TYPE>(value); }
constexpr Tavo_Picture::COLOR_TEMPERATURE colorTemperature(int value) {
    return static_cast<Tavo_Picture::COLOR_TEMPERATURE>(value);
}
constexpr Tavo_Picture::COLOR_TEMPERATURE colorTemperatureOf(const ST_PICTURE_MODE_ITEM& mode) {
    return colorTemperature(static_cast<int>(mode.eColorTemp));
}

// The entry of the record's current picture mode, or null when the record's index
// lies outside its ten modes.
ST_PICTURE_MODE_ITEM* currentPictureMode(ST_PICTURE_MODE_SETTING& record);
