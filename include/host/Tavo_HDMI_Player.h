#pragma once

#include <cstdint>

#include "host/TavoHostExport.h"
#include "host/Tavo_Player.h"

// The user's system settings as the host keeps them.
struct ST_USER_SYSTEM_SETTING {
    std::uint8_t u8HdmiAudioSource;
    std::uint8_t u8Reserved[3];
    std::uint32_t u32Flags;
};

// The host's HDMI player: its own video path on top of Tavo_Player, and the audio
// input that goes with it.
class TAVO_HOST_API Tavo_HDMI_Player : public Tavo_Player {
public:
    Tavo_HDMI_Player();
    ~Tavo_HDMI_Player() override;

    unsigned char InitVideoOut(HXL_INPUT_SOURCE_TYPE source, HXL_SCALER_WIN window) override;
    unsigned char FinalizeVideoOut() override;
    unsigned char SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo) override;
    unsigned char GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo) override;
    unsigned char FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo) override;
    unsigned char IsSignalStable() override;
    unsigned char GetVideoInfo(ST_VIDEO_INFO* info) override;
    unsigned char RefreshWindow() override;
    unsigned char DoVideoInit(HXL_INPUT_SOURCE_TYPE source, HXL_SCALER_WIN window) override;
    unsigned char _Finalize() override;

    // The audio input that goes with the HDMI source under the given settings.
    virtual std::int32_t GetAudioSource(ST_USER_SYSTEM_SETTING& setting);
};
