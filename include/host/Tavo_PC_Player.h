#pragma once

#include "host/TavoHostExport.h"
#include "host/Tavo_Player.h"

// The host's PC (VGA) player: its own video path on top of Tavo_Player, except the
// overscan fine-tuning, which it takes from Tavo_Player.
class TAVO_HOST_API Tavo_PC_Player : public Tavo_Player {
public:
    Tavo_PC_Player();
    ~Tavo_PC_Player() override;

    unsigned char InitVideoOut(HXL_INPUT_SOURCE_TYPE source, HXL_SCALER_WIN window) override;
    unsigned char FinalizeVideoOut() override;
    unsigned char SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo) override;
    unsigned char GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo) override;
    unsigned char IsSignalStable() override;
    unsigned char GetVideoInfo(ST_VIDEO_INFO* info) override;
    unsigned char RefreshWindow() override;
    unsigned char DoVideoInit(HXL_INPUT_SOURCE_TYPE source, HXL_SCALER_WIN window) override;
    unsigned char _Finalize() override;
};
