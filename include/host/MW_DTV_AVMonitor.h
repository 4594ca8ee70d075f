#pragma once

#include <cstdint>

#include "host/HxlVideoTypes.h"
#include "host/TavoHostExport.h"

// The host's audio/video monitor of a digital TV decoder path.
class TAVO_HOST_API MW_DTV_AVMonitor {
public:
    MW_DTV_AVMonitor(HXL_SCALER_WIN window, HXL_DECODER_PATH path, hxl_demux* demux);
    virtual ~MW_DTV_AVMonitor();

    // How long, in milliseconds, audio and video may stay out of sync.
    virtual std::uint32_t GetAvSyncTimeout();
};
