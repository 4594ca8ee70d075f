// Stand-in bodies of the input players. Every operation only records its call,
// qualified with the class whose body ran, so tests can see which base's operation a
// player's virtual table reaches.
#include "host/Tavo_AV_Player.h"
#include "host/Tavo_COMP_Player.h"
#include "host/Tavo_HDMI_Player.h"
#include "host/Tavo_PC_Player.h"
#include "host/Tavo_Player.h"
#include "host/Tavo_SCART_Player.h"
#include "host/Tavo_SV_Player.h"
#include "hostsim/Journal.h"

using hostsim::Journal;

Tavo_Player::Tavo_Player() { Journal::call("Tavo_Player"); }
Tavo_Player::~Tavo_Player() { Journal::call("~Tavo_Player"); }

unsigned char Tavo_Player::Suspend() {
    Journal::call("Tavo_Player::Suspend");
    return {};
}

unsigned char Tavo_Player::Init(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_Player::Init");
    return {};
}

unsigned char Tavo_Player::Finalize() {
    Journal::call("Tavo_Player::Finalize");
    return {};
}

unsigned char Tavo_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_Player::InitVideoOut");
    return {};
}

unsigned char Tavo_Player::FinalizeVideoOut() {
    Journal::call("Tavo_Player::FinalizeVideoOut");
    return {};
}

unsigned char Tavo_Player::SetUserOverScanMode(unsigned char) {
    Journal::call("Tavo_Player::SetUserOverScanMode");
    return {};
}

unsigned char Tavo_Player::GetUserOverScanMode() {
    Journal::call("Tavo_Player::GetUserOverScanMode");
    return {};
}

unsigned char Tavo_Player::isSupportedZoom() {
    Journal::call("Tavo_Player::isSupportedZoom");
    return {};
}

unsigned char Tavo_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_Player::SetAspectRatio");
    return {};
}

unsigned char Tavo_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_Player::GetAspectRatio");
    return {};
}

unsigned char Tavo_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_Player::FinetuneOverscan");
    return {};
}

unsigned char Tavo_Player::IsSignalStable() {
    Journal::call("Tavo_Player::IsSignalStable");
    return {};
}

unsigned char Tavo_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    Journal::call("Tavo_Player::GetVideoInfo");
    return {};
}

std::int32_t Tavo_Player::GetVideoStandard() {
    Journal::call("Tavo_Player::GetVideoStandard");
    return {};
}

std::int32_t Tavo_Player::GetVideoStandardDetectionState() {
    Journal::call("Tavo_Player::GetVideoStandardDetectionState");
    return {};
}

std::int32_t Tavo_Player::GetVideoSignalType() {
    Journal::call("Tavo_Player::GetVideoSignalType");
    return {};
}

void Tavo_Player::MonitorTTXClockMode() { Journal::call("Tavo_Player::MonitorTTXClockMode"); }
unsigned char Tavo_Player::OpenTTX(EN_TELETEXT_MODE) {
    Journal::call("Tavo_Player::OpenTTX");
    return {};
}

unsigned char Tavo_Player::CloseTTX() {
    Journal::call("Tavo_Player::CloseTTX");
    return {};
}

unsigned char Tavo_Player::SendTTXCommand(EN_TELETEXT_COMMAND) {
    Journal::call("Tavo_Player::SendTTXCommand");
    return {};
}

unsigned char Tavo_Player::OpenPAT(EN_TELETEXT_COMMAND) {
    Journal::call("Tavo_Player::OpenPAT");
    return {};
}

unsigned char Tavo_Player::IsTTXMode() {
    Journal::call("Tavo_Player::IsTTXMode");
    return {};
}

unsigned char Tavo_Player::IsTTXChannel() {
    Journal::call("Tavo_Player::IsTTXChannel");
    return {};
}

unsigned char Tavo_Player::IsTTXClockEnabled() {
    Journal::call("Tavo_Player::IsTTXClockEnabled");
    return {};
}

unsigned char Tavo_Player::IsTTXSubtitleChannel() {
    Journal::call("Tavo_Player::IsTTXSubtitleChannel");
    return {};
}

unsigned char Tavo_Player::SendMHEG5Command(unsigned char) {
    Journal::call("Tavo_Player::SendMHEG5Command");
    return {};
}

unsigned char Tavo_Player::SendMHEG5ICSCommand(unsigned short, unsigned char) {
    Journal::call("Tavo_Player::SendMHEG5ICSCommand");
    return {};
}

unsigned char Tavo_Player::GetMHEG5PFGContent(std::string*) {
    Journal::call("Tavo_Player::GetMHEG5PFGContent");
    return {};
}

unsigned char Tavo_Player::SetupTimezoneEnvVar(long, long, unsigned long, unsigned long) {
    Journal::call("Tavo_Player::SetupTimezoneEnvVar");
    return {};
}

unsigned char Tavo_Player::SetupLocaleEnvVar(MEMBER_COUNTRY, MEMBER_LANGUAGE) {
    Journal::call("Tavo_Player::SetupLocaleEnvVar");
    return {};
}

unsigned char Tavo_Player::noSignalCheck_Handler(EN_SIGNAL_LOCK_CHECK_TYPE&) {
    Journal::call("Tavo_Player::noSignalCheck_Handler");
    return {};
}

unsigned char Tavo_Player::isActive() {
    Journal::call("Tavo_Player::isActive");
    return {};
}

void Tavo_Player::ResetSignalCount() { Journal::call("Tavo_Player::ResetSignalCount"); }
void Tavo_Player::SetSwitchSourceLockWinFlag(unsigned char) {
    Journal::call("Tavo_Player::SetSwitchSourceLockWinFlag");
}

unsigned char Tavo_Player::GetSwitchSourceLockWinFlag() {
    Journal::call("Tavo_Player::GetSwitchSourceLockWinFlag");
    return {};
}

unsigned char Tavo_Player::RefreshWindow() {
    Journal::call("Tavo_Player::RefreshWindow");
    return {};
}

unsigned char Tavo_Player::DoOpenTTX(EN_TELETEXT_MODE) {
    Journal::call("Tavo_Player::DoOpenTTX");
    return {};
}

unsigned char Tavo_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_Player::DoVideoInit");
    return {};
}

unsigned char Tavo_Player::GetCustomerAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO) {
    Journal::call("Tavo_Player::GetCustomerAspectRatio");
    return {};
}

unsigned char Tavo_Player::_PostVideoInit() {
    Journal::call("Tavo_Player::_PostVideoInit");
    return {};
}

unsigned char Tavo_Player::_Finalize() {
    Journal::call("Tavo_Player::_Finalize");
    return {};
}

Tavo_AV_Player::Tavo_AV_Player() { Journal::call("Tavo_AV_Player"); }

unsigned char Tavo_AV_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_AV_Player::InitVideoOut");
    return {};
}

unsigned char Tavo_AV_Player::FinalizeVideoOut() {
    Journal::call("Tavo_AV_Player::FinalizeVideoOut");
    return {};
}

unsigned char Tavo_AV_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_AV_Player::SetAspectRatio");
    return {};
}

unsigned char Tavo_AV_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_AV_Player::GetAspectRatio");
    return {};
}

unsigned char Tavo_AV_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_AV_Player::FinetuneOverscan");
    return {};
}

unsigned char Tavo_AV_Player::IsSignalStable() {
    Journal::call("Tavo_AV_Player::IsSignalStable");
    return {};
}

unsigned char Tavo_AV_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    Journal::call("Tavo_AV_Player::GetVideoInfo");
    return {};
}

unsigned char Tavo_AV_Player::RefreshWindow() {
    Journal::call("Tavo_AV_Player::RefreshWindow");
    return {};
}

unsigned char Tavo_AV_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_AV_Player::DoVideoInit");
    return {};
}

unsigned char Tavo_AV_Player::_Finalize() {
    Journal::call("Tavo_AV_Player::_Finalize");
    return {};
}

Tavo_COMP_Player::Tavo_COMP_Player() { Journal::call("Tavo_COMP_Player"); }
Tavo_COMP_Player::~Tavo_COMP_Player() { Journal::call("~Tavo_COMP_Player"); }

unsigned char Tavo_COMP_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_COMP_Player::InitVideoOut");
    return {};
}

unsigned char Tavo_COMP_Player::FinalizeVideoOut() {
    Journal::call("Tavo_COMP_Player::FinalizeVideoOut");
    return {};
}

unsigned char Tavo_COMP_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_COMP_Player::SetAspectRatio");
    return {};
}

unsigned char Tavo_COMP_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_COMP_Player::GetAspectRatio");
    return {};
}

unsigned char Tavo_COMP_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_COMP_Player::FinetuneOverscan");
    return {};
}

unsigned char Tavo_COMP_Player::IsSignalStable() {
    Journal::call("Tavo_COMP_Player::IsSignalStable");
    return {};
}

unsigned char Tavo_COMP_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    Journal::call("Tavo_COMP_Player::GetVideoInfo");
    return {};
}

unsigned char Tavo_COMP_Player::RefreshWindow() {
    Journal::call("Tavo_COMP_Player::RefreshWindow");
    return {};
}

unsigned char Tavo_COMP_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_COMP_Player::DoVideoInit");
    return {};
}

unsigned char Tavo_COMP_Player::_Finalize() {
    Journal::call("Tavo_COMP_Player::_Finalize");
    return {};
}

Tavo_HDMI_Player::Tavo_HDMI_Player() { Journal::call("Tavo_HDMI_Player"); }
Tavo_HDMI_Player::~Tavo_HDMI_Player() { Journal::call("~Tavo_HDMI_Player"); }

unsigned char Tavo_HDMI_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_HDMI_Player::InitVideoOut");
    return {};
}

unsigned char Tavo_HDMI_Player::FinalizeVideoOut() {
    Journal::call("Tavo_HDMI_Player::FinalizeVideoOut");
    return {};
}

unsigned char Tavo_HDMI_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_HDMI_Player::SetAspectRatio");
    return {};
}

unsigned char Tavo_HDMI_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_HDMI_Player::GetAspectRatio");
    return {};
}

unsigned char Tavo_HDMI_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_HDMI_Player::FinetuneOverscan");
    return {};
}

unsigned char Tavo_HDMI_Player::IsSignalStable() {
    Journal::call("Tavo_HDMI_Player::IsSignalStable");
    return {};
}

unsigned char Tavo_HDMI_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    Journal::call("Tavo_HDMI_Player::GetVideoInfo");
    return {};
}

unsigned char Tavo_HDMI_Player::RefreshWindow() {
    Journal::call("Tavo_HDMI_Player::RefreshWindow");
    return {};
}

unsigned char Tavo_HDMI_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_HDMI_Player::DoVideoInit");
    return {};
}

unsigned char Tavo_HDMI_Player::_Finalize() {
    Journal::call("Tavo_HDMI_Player::_Finalize");
    return {};
}

std::int32_t Tavo_HDMI_Player::GetAudioSource(ST_USER_SYSTEM_SETTING&) {
    Journal::call("Tavo_HDMI_Player::GetAudioSource");
    return {};
}

Tavo_PC_Player::Tavo_PC_Player() { Journal::call("Tavo_PC_Player"); }
Tavo_PC_Player::~Tavo_PC_Player() { Journal::call("~Tavo_PC_Player"); }

unsigned char Tavo_PC_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_PC_Player::InitVideoOut");
    return {};
}

unsigned char Tavo_PC_Player::FinalizeVideoOut() {
    Journal::call("Tavo_PC_Player::FinalizeVideoOut");
    return {};
}

unsigned char Tavo_PC_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_PC_Player::SetAspectRatio");
    return {};
}

unsigned char Tavo_PC_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_PC_Player::GetAspectRatio");
    return {};
}

unsigned char Tavo_PC_Player::IsSignalStable() {
    Journal::call("Tavo_PC_Player::IsSignalStable");
    return {};
}

unsigned char Tavo_PC_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    Journal::call("Tavo_PC_Player::GetVideoInfo");
    return {};
}

unsigned char Tavo_PC_Player::RefreshWindow() {
    Journal::call("Tavo_PC_Player::RefreshWindow");
    return {};
}

unsigned char Tavo_PC_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_PC_Player::DoVideoInit");
    return {};
}

unsigned char Tavo_PC_Player::_Finalize() {
    Journal::call("Tavo_PC_Player::_Finalize");
    return {};
}

Tavo_SCART_Player::Tavo_SCART_Player() { Journal::call("Tavo_SCART_Player"); }

unsigned char Tavo_SCART_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_SCART_Player::InitVideoOut");
    return {};
}

unsigned char Tavo_SCART_Player::FinalizeVideoOut() {
    Journal::call("Tavo_SCART_Player::FinalizeVideoOut");
    return {};
}

unsigned char Tavo_SCART_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_SCART_Player::SetAspectRatio");
    return {};
}

unsigned char Tavo_SCART_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_SCART_Player::GetAspectRatio");
    return {};
}

unsigned char Tavo_SCART_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_SCART_Player::FinetuneOverscan");
    return {};
}

unsigned char Tavo_SCART_Player::IsSignalStable() {
    Journal::call("Tavo_SCART_Player::IsSignalStable");
    return {};
}

unsigned char Tavo_SCART_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    Journal::call("Tavo_SCART_Player::GetVideoInfo");
    return {};
}

unsigned char Tavo_SCART_Player::RefreshWindow() {
    Journal::call("Tavo_SCART_Player::RefreshWindow");
    return {};
}

unsigned char Tavo_SCART_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_SCART_Player::DoVideoInit");
    return {};
}

unsigned char Tavo_SCART_Player::_Finalize() {
    Journal::call("Tavo_SCART_Player::_Finalize");
    return {};
}

Tavo_SV_Player::Tavo_SV_Player() { Journal::call("Tavo_SV_Player"); }

unsigned char Tavo_SV_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_SV_Player::InitVideoOut");
    return {};
}

unsigned char Tavo_SV_Player::FinalizeVideoOut() {
    Journal::call("Tavo_SV_Player::FinalizeVideoOut");
    return {};
}

unsigned char Tavo_SV_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_SV_Player::SetAspectRatio");
    return {};
}

unsigned char Tavo_SV_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_SV_Player::GetAspectRatio");
    return {};
}

unsigned char Tavo_SV_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    Journal::call("Tavo_SV_Player::FinetuneOverscan");
    return {};
}

unsigned char Tavo_SV_Player::IsSignalStable() {
    Journal::call("Tavo_SV_Player::IsSignalStable");
    return {};
}

unsigned char Tavo_SV_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    Journal::call("Tavo_SV_Player::GetVideoInfo");
    return {};
}

unsigned char Tavo_SV_Player::RefreshWindow() {
    Journal::call("Tavo_SV_Player::RefreshWindow");
    return {};
}

unsigned char Tavo_SV_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    Journal::call("Tavo_SV_Player::DoVideoInit");
    return {};
}

unsigned char Tavo_SV_Player::_Finalize() {
    Journal::call("Tavo_SV_Player::_Finalize");
    return {};
}
