#pragma once

#include <cstdint>

// Scaler windows of the host (32-bit enumeration).
enum HXL_SCALER_WIN : std::int32_t {
    HXL_SCALER_MAIN_WINDOW = 0,
    HXL_SCALER_SUB_WINDOW = 1,
};

// Decoder paths of the host (32-bit enumeration).
enum HXL_DECODER_PATH : std::int32_t {
    HXL_DECODER_PATH_MAIN = 0,
    HXL_DECODER_PATH_SUB = 1,
};

// The host's demultiplexer; the customer layer only passes it on.
class hxl_demux;

namespace hxl_video_datatype {

// Aspect-ratio setting of a window.
struct ST_HXL_VIDEO_ARC_INFO {
    std::int32_t eAspectRatio;
    std::int32_t s32HorizontalOverscan;
    std::int32_t s32VerticalOverscan;
};

}  // namespace hxl_video_datatype
