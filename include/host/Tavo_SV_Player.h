#pragma once

#include "host/TavoHostExport.h"
#include "host/Tavo_Player.h"

// The host's S-Video player: its own video path on top of Tavo_Player.
// Its destructor is inline: it goes straight on to the Tavo_Player destructor.
class TAVO_HOST_API Tavo_SV_Player : public Tavo_Player {
public:
    Tavo_SV_Player();
    ~Tavo_SV_Player() override {}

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
};
