#pragma once

#include <cstdint>

namespace hostsim {

// One change a host operation made to the picture state of the stand-in, in the order
// the operations ran. A store is a change even when it wrote the value already held.
struct HostChange {
    enum class Kind {
        InputSource,          // SetInputSource: source is the new current source
        Backlight,            // SetBacklight
        WhiteBalanceWords,    // SetWBGainOffsetEx: the words of colorTemp on source
        PictureModeRecord,    // WritePictureModeRecord: the record of source
        AppliedWhiteBalance,  // SetColorTemperatureEx
        PanelSettings,        // SetCustomer
        DatabaseAction,       // CustomerDatabaseAction
    };

    Kind kind;
    std::int32_t source = 0;
    std::int32_t colorTemp = 0;

    friend bool operator==(const HostChange&, const HostChange&) = default;
};

}  // namespace hostsim
