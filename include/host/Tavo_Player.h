/*
 * Defines the interface through which callers drive an input source without knowing which player
 * is behind it. A call through a Tavo_Player pointer goes to the source player's override where
 * there is one, and otherwise to the implementation in this class. Start-up, teardown, aspect
 * ratio, signal state and teletext share this one vtable. Adding, removing or reordering a virtual
 * shifts the slots after it, so the host and every library with a subclass must be rebuilt
 * together.
 */
#pragma once

#include <cstdint>
#include <string>

#include "host/HxlTypes.h"
#include "host/HxlVideoTypes.h"
#include "host/Tavo.h"
#include "host/TavoHostExport.h"

// The fields fill 7 bytes and 2-byte alignment pads the struct to 8.
struct ST_VIDEO_INFO {
    std::uint16_t u16Width;
    std::uint16_t u16Height;
    std::uint16_t u16FrameRate;
    std::uint8_t u8Interlaced;
};

// Only zero is named, but the fixed 32-bit type lets the enum hold and pass other codes as well.
enum EN_TELETEXT_MODE : std::int32_t {
    EN_TELETEXT_MODE_NORMAL = 0,
};

enum EN_TELETEXT_COMMAND : std::int32_t {
    EN_TELETEXT_COMMAND_NONE = 0,
};

enum MEMBER_COUNTRY : std::int32_t {
    MEMBER_COUNTRY_NONE = 0,
};

enum MEMBER_LANGUAGE : std::int32_t {
    MEMBER_LANGUAGE_NONE = 0,
};

enum EN_SIGNAL_LOCK_CHECK_TYPE : std::int32_t {
    EN_SIGNAL_LOCK_CHECK_NONE = 0,
};

// Common base of the input players. The source-specific players (Tavo_AV_Player and
// its sisters) override the video-path operations; everything else is implemented here.
class TAVO_HOST_API Tavo_Player : public Tavo {
public:
    Tavo_Player();
    ~Tavo_Player() override;

    virtual unsigned char Suspend();
    // The HDMI, PC and S-Video players leave this one alone and override InitVideoOut and
    // DoVideoInit, which take the same two arguments.
    virtual unsigned char Init(HXL_INPUT_SOURCE_TYPE source, HXL_SCALER_WIN window);
    virtual unsigned char Finalize();
    virtual unsigned char InitVideoOut(HXL_INPUT_SOURCE_TYPE source, HXL_SCALER_WIN window);
    virtual unsigned char FinalizeVideoOut();
    virtual unsigned char SetUserOverScanMode(unsigned char mode);
    virtual unsigned char GetUserOverScanMode();
    virtual unsigned char isSupportedZoom();
    virtual unsigned char SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo);
    virtual unsigned char GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo);
    virtual unsigned char FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO& arcInfo);
    virtual unsigned char IsSignalStable();
    virtual unsigned char GetVideoInfo(ST_VIDEO_INFO* info);
    virtual std::int32_t GetVideoStandard();
    virtual std::int32_t GetVideoStandardDetectionState();
    virtual std::int32_t GetVideoSignalType();
    virtual void MonitorTTXClockMode();
    virtual unsigned char OpenTTX(EN_TELETEXT_MODE mode);
    virtual unsigned char CloseTTX();
    virtual unsigned char SendTTXCommand(EN_TELETEXT_COMMAND command);
    virtual unsigned char OpenPAT(EN_TELETEXT_COMMAND command);
    virtual unsigned char IsTTXMode();
    virtual unsigned char IsTTXChannel();
    virtual unsigned char IsTTXClockEnabled();
    virtual unsigned char IsTTXSubtitleChannel();
    virtual unsigned char SendMHEG5Command(unsigned char command);
    // The command is 16 bits wide here; through the 8-bit parameter of SendMHEG5Command, 0x0123
    // would arrive as 0x23.
    virtual unsigned char SendMHEG5ICSCommand(unsigned short command, unsigned char parameter);
    virtual unsigned char GetMHEG5PFGContent(std::string* content);
    virtual unsigned char SetupTimezoneEnvVar(long offset, long daylightOffset, unsigned long start,
                                              unsigned long end);
    virtual unsigned char SetupLocaleEnvVar(MEMBER_COUNTRY country, MEMBER_LANGUAGE language);
    // Taken by non-const reference, so the caller must pass a variable, not an enumerator, and may
    // find it changed.
    virtual unsigned char noSignalCheck_Handler(EN_SIGNAL_LOCK_CHECK_TYPE& checkType);
    virtual unsigned char isActive();
    virtual void ResetSignalCount();
    virtual void SetSwitchSourceLockWinFlag(unsigned char flag);
    virtual unsigned char GetSwitchSourceLockWinFlag();
    virtual unsigned char RefreshWindow();
    virtual unsigned char DoOpenTTX(EN_TELETEXT_MODE mode);
    virtual unsigned char DoVideoInit(HXL_INPUT_SOURCE_TYPE source, HXL_SCALER_WIN window);
    // Takes its own copy, unlike SetAspectRatio, so changes made to arcInfo inside do not reach
    // the caller.
    virtual unsigned char GetCustomerAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO arcInfo);
    virtual unsigned char _PostVideoInit();
    virtual unsigned char _Finalize();
};
