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
#include "hostsim/IdleBody.h"
#include "hostsim/Journal.h"

using hostsim::IdleBody;
using hostsim::Journal;

// C++ runs a base constructor's body before that of the derived class, so for a player built on
// this class this entry comes ahead of the player's own.
Tavo_Player::Tavo_Player() { Journal::call("Tavo_Player"); }
// Destruction runs the other way round, with a derived class's entry coming before this one.
Tavo_Player::~Tavo_Player() { Journal::call("~Tavo_Player"); }

unsigned char Tavo_Player::Suspend() { return IdleBody("Tavo_Player::Suspend"); }

// Does not go on to InitVideoOut, DoVideoInit or _PostVideoInit, so one call leaves one entry. The
// input source and window are not journaled.
unsigned char Tavo_Player::Init(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_Player::Init");
}

// Independent of _Finalize and FinalizeVideoOut; their entries appear only if they are called
// themselves.
unsigned char Tavo_Player::Finalize() { return IdleBody("Tavo_Player::Finalize"); }

unsigned char Tavo_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_Player::InitVideoOut");
}

unsigned char Tavo_Player::FinalizeVideoOut() { return IdleBody("Tavo_Player::FinalizeVideoOut"); }

// The mode is not kept, so GetUserOverScanMode does not report it.
unsigned char Tavo_Player::SetUserOverScanMode(unsigned char) {
    return IdleBody("Tavo_Player::SetUserOverScanMode");
}

unsigned char Tavo_Player::GetUserOverScanMode() { return IdleBody("Tavo_Player::GetUserOverScanMode"); }

// The answer does not depend on a source or signal, as no such state is held here.
unsigned char Tavo_Player::isSupportedZoom() { return IdleBody("Tavo_Player::isSupportedZoom"); }

// The aspect ratio data is not copied, so a later GetAspectRatio call cannot return it.
unsigned char Tavo_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_Player::SetAspectRatio");
}

// The output reference is not written; a caller that reads it afterwards sees its own earlier
// contents.
unsigned char Tavo_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_Player::GetAspectRatio");
}

unsigned char Tavo_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_Player::FinetuneOverscan");
}

// No signal is sampled, so waiting on this answer does not observe a change in the input.
unsigned char Tavo_Player::IsSignalStable() { return IdleBody("Tavo_Player::IsSignalStable"); }

// The pointer is not dereferenced, so null is accepted and a given structure is not filled.
unsigned char Tavo_Player::GetVideoInfo(ST_VIDEO_INFO*) { return IdleBody("Tavo_Player::GetVideoInfo"); }

std::int32_t Tavo_Player::GetVideoStandard() { return IdleBody("Tavo_Player::GetVideoStandard"); }

// Has its own entry and does not consult GetVideoStandard.
std::int32_t Tavo_Player::GetVideoStandardDetectionState() {
    return IdleBody("Tavo_Player::GetVideoStandardDetectionState");
}

std::int32_t Tavo_Player::GetVideoSignalType() { return IdleBody("Tavo_Player::GetVideoSignalType"); }

void Tavo_Player::MonitorTTXClockMode() { IdleBody("Tavo_Player::MonitorTTXClockMode"); }
// The teletext mode is ignored, and DoOpenTTX is not called from here. IsTTXMode has no record of
// the page having been opened.
unsigned char Tavo_Player::OpenTTX(EN_TELETEXT_MODE) { return IdleBody("Tavo_Player::OpenTTX"); }

unsigned char Tavo_Player::CloseTTX() { return IdleBody("Tavo_Player::CloseTTX"); }

// The command is missing from the entry, so two different commands leave entries with the same
// name.
unsigned char Tavo_Player::SendTTXCommand(EN_TELETEXT_COMMAND) {
    return IdleBody("Tavo_Player::SendTTXCommand");
}

// Takes a command value where OpenTTX takes a mode, and treats it the same way, by ignoring it.
unsigned char Tavo_Player::OpenPAT(EN_TELETEXT_COMMAND) { return IdleBody("Tavo_Player::OpenPAT"); }

unsigned char Tavo_Player::IsTTXMode() { return IdleBody("Tavo_Player::IsTTXMode"); }

unsigned char Tavo_Player::IsTTXChannel() { return IdleBody("Tavo_Player::IsTTXChannel"); }

// This and the neighbouring teletext queries are separate bodies, so asking one does not journal
// the others.
unsigned char Tavo_Player::IsTTXClockEnabled() { return IdleBody("Tavo_Player::IsTTXClockEnabled"); }

unsigned char Tavo_Player::IsTTXSubtitleChannel() { return IdleBody("Tavo_Player::IsTTXSubtitleChannel"); }

unsigned char Tavo_Player::SendMHEG5Command(unsigned char) {
    return IdleBody("Tavo_Player::SendMHEG5Command");
}

// Neither the 16-bit value nor the second argument is recorded, so an entry shows just that a
// command was sent.
unsigned char Tavo_Player::SendMHEG5ICSCommand(unsigned short, unsigned char) {
    return IdleBody("Tavo_Player::SendMHEG5ICSCommand");
}

// The string behind the pointer is not assigned, and a null pointer is not touched.
unsigned char Tavo_Player::GetMHEG5PFGContent(std::string*) {
    return IdleBody("Tavo_Player::GetMHEG5PFGContent");
}

// Despite the name, no environment variable is set; the four numbers are dropped.
unsigned char Tavo_Player::SetupTimezoneEnvVar(long, long, unsigned long, unsigned long) {
    return IdleBody("Tavo_Player::SetupTimezoneEnvVar");
}

unsigned char Tavo_Player::SetupLocaleEnvVar(MEMBER_COUNTRY, MEMBER_LANGUAGE) {
    return IdleBody("Tavo_Player::SetupLocaleEnvVar");
}

// The check type is passed by non-const reference, yet keeps the caller's value.
unsigned char Tavo_Player::noSignalCheck_Handler(EN_SIGNAL_LOCK_CHECK_TYPE&) {
    return IdleBody("Tavo_Player::noSignalCheck_Handler");
}

unsigned char Tavo_Player::isActive() { return IdleBody("Tavo_Player::isActive"); }

// There is no counter to clear in this body, so the entry is its whole effect.
void Tavo_Player::ResetSignalCount() { IdleBody("Tavo_Player::ResetSignalCount"); }
// The flag is not stored, so GetSwitchSourceLockWinFlag does not follow it.
void Tavo_Player::SetSwitchSourceLockWinFlag(unsigned char) {
    IdleBody("Tavo_Player::SetSwitchSourceLockWinFlag");
}

unsigned char Tavo_Player::GetSwitchSourceLockWinFlag() {
    return IdleBody("Tavo_Player::GetSwitchSourceLockWinFlag");
}

// The six input player classes below define this operation too, so the class prefix in the entry
// shows whether this body or one of theirs ran.
unsigned char Tavo_Player::RefreshWindow() { return IdleBody("Tavo_Player::RefreshWindow"); }

// Reached by a direct call or through a derived class, as OpenTTX above does not lead here.
unsigned char Tavo_Player::DoOpenTTX(EN_TELETEXT_MODE) { return IdleBody("Tavo_Player::DoOpenTTX"); }

unsigned char Tavo_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_Player::DoVideoInit");
}

// Takes the aspect ratio data by value, unlike GetAspectRatio, so nothing could reach the caller
// through the argument.
unsigned char Tavo_Player::GetCustomerAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO) {
    return IdleBody("Tavo_Player::GetCustomerAspectRatio");
}

// The input player classes below define no body for this step, so its entry carries the base
// prefix.
unsigned char Tavo_Player::_PostVideoInit() { return IdleBody("Tavo_Player::_PostVideoInit"); }

unsigned char Tavo_Player::_Finalize() { return IdleBody("Tavo_Player::_Finalize"); }

// No destructor body is defined for this class here, unlike the COMP, HDMI and PC players, so do
// not expect a matching "~" entry from this group.
Tavo_AV_Player::Tavo_AV_Player() { Journal::call("Tavo_AV_Player"); }

// Does not call the Tavo_Player body of the same name, so a single entry appears, with this
// class's prefix. The other operations in this group work alike.
unsigned char Tavo_AV_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_AV_Player::InitVideoOut");
}

unsigned char Tavo_AV_Player::FinalizeVideoOut() { return IdleBody("Tavo_AV_Player::FinalizeVideoOut"); }

unsigned char Tavo_AV_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_AV_Player::SetAspectRatio");
}

// As in the base body, the output keeps the caller's contents.
unsigned char Tavo_AV_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_AV_Player::GetAspectRatio");
}

unsigned char Tavo_AV_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_AV_Player::FinetuneOverscan");
}

unsigned char Tavo_AV_Player::IsSignalStable() { return IdleBody("Tavo_AV_Player::IsSignalStable"); }

// The structure is not filled, so a caller cannot take a resolution or a rate from it.
unsigned char Tavo_AV_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    return IdleBody("Tavo_AV_Player::GetVideoInfo");
}

unsigned char Tavo_AV_Player::RefreshWindow() { return IdleBody("Tavo_AV_Player::RefreshWindow"); }

// Separate from InitVideoOut above; neither body calls the other.
unsigned char Tavo_AV_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_AV_Player::DoVideoInit");
}

unsigned char Tavo_AV_Player::_Finalize() { return IdleBody("Tavo_AV_Player::_Finalize"); }

// This class journals both ends of its lifetime, so a test can check that a created player was
// also destroyed.
Tavo_COMP_Player::Tavo_COMP_Player() { Journal::call("Tavo_COMP_Player"); }
Tavo_COMP_Player::~Tavo_COMP_Player() { Journal::call("~Tavo_COMP_Player"); }

unsigned char Tavo_COMP_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_COMP_Player::InitVideoOut");
}

unsigned char Tavo_COMP_Player::FinalizeVideoOut() { return IdleBody("Tavo_COMP_Player::FinalizeVideoOut"); }

// The prefix must match the class exactly, because it is the part of the entry that shows which
// body the call reached.
unsigned char Tavo_COMP_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_COMP_Player::SetAspectRatio");
}

unsigned char Tavo_COMP_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_COMP_Player::GetAspectRatio");
}

// The requested adjustment is not kept and does not alter what GetAspectRatio gives back.
unsigned char Tavo_COMP_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_COMP_Player::FinetuneOverscan");
}

unsigned char Tavo_COMP_Player::IsSignalStable() { return IdleBody("Tavo_COMP_Player::IsSignalStable"); }

unsigned char Tavo_COMP_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    return IdleBody("Tavo_COMP_Player::GetVideoInfo");
}

unsigned char Tavo_COMP_Player::RefreshWindow() { return IdleBody("Tavo_COMP_Player::RefreshWindow"); }

unsigned char Tavo_COMP_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_COMP_Player::DoVideoInit");
}

// Journals the underscore name, which keeps it distinct from the entry of Tavo_Player::Finalize.
unsigned char Tavo_COMP_Player::_Finalize() { return IdleBody("Tavo_COMP_Player::_Finalize"); }

Tavo_HDMI_Player::Tavo_HDMI_Player() { Journal::call("Tavo_HDMI_Player"); }
// If the object is deleted through a base pointer, this entry depends on the base destructor being
// virtual.
Tavo_HDMI_Player::~Tavo_HDMI_Player() { Journal::call("~Tavo_HDMI_Player"); }

// Source and window are ignored, so an HDMI player accepts a source of another kind without
// complaint.
unsigned char Tavo_HDMI_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_HDMI_Player::InitVideoOut");
}

unsigned char Tavo_HDMI_Player::FinalizeVideoOut() { return IdleBody("Tavo_HDMI_Player::FinalizeVideoOut"); }

unsigned char Tavo_HDMI_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_HDMI_Player::SetAspectRatio");
}

unsigned char Tavo_HDMI_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_HDMI_Player::GetAspectRatio");
}

// Leaves a trace under the HDMI prefix, while the PC player below has no such body.
unsigned char Tavo_HDMI_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_HDMI_Player::FinetuneOverscan");
}

unsigned char Tavo_HDMI_Player::IsSignalStable() { return IdleBody("Tavo_HDMI_Player::IsSignalStable"); }

unsigned char Tavo_HDMI_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    return IdleBody("Tavo_HDMI_Player::GetVideoInfo");
}

unsigned char Tavo_HDMI_Player::RefreshWindow() { return IdleBody("Tavo_HDMI_Player::RefreshWindow"); }

unsigned char Tavo_HDMI_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_HDMI_Player::DoVideoInit");
}

unsigned char Tavo_HDMI_Player::_Finalize() { return IdleBody("Tavo_HDMI_Player::_Finalize"); }

// Among the players here only this one defines an audio source query. The settings reference is
// neither read nor changed, so the result does not depend on the user's settings.
std::int32_t Tavo_HDMI_Player::GetAudioSource(ST_USER_SYSTEM_SETTING&) {
    return IdleBody("Tavo_HDMI_Player::GetAudioSource");
}

// This group has no FinetuneOverscan body, unlike the other five input players; if that call falls
// through to the base, its entry reads "Tavo_Player::FinetuneOverscan".
Tavo_PC_Player::Tavo_PC_Player() { Journal::call("Tavo_PC_Player"); }
Tavo_PC_Player::~Tavo_PC_Player() { Journal::call("~Tavo_PC_Player"); }

unsigned char Tavo_PC_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_PC_Player::InitVideoOut");
}

unsigned char Tavo_PC_Player::FinalizeVideoOut() { return IdleBody("Tavo_PC_Player::FinalizeVideoOut"); }

// The aspect ratio is ignored even though it arrives as a full structure, so invalid contents go
// unnoticed.
unsigned char Tavo_PC_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_PC_Player::SetAspectRatio");
}

unsigned char Tavo_PC_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_PC_Player::GetAspectRatio");
}

// The result comes from IdleBody alone and not from the timing of an input.
unsigned char Tavo_PC_Player::IsSignalStable() { return IdleBody("Tavo_PC_Player::IsSignalStable"); }

unsigned char Tavo_PC_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    return IdleBody("Tavo_PC_Player::GetVideoInfo");
}

unsigned char Tavo_PC_Player::RefreshWindow() { return IdleBody("Tavo_PC_Player::RefreshWindow"); }

unsigned char Tavo_PC_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_PC_Player::DoVideoInit");
}

unsigned char Tavo_PC_Player::_Finalize() { return IdleBody("Tavo_PC_Player::_Finalize"); }

// Has a journaled constructor but no destructor body here, like the AV and SV players.
Tavo_SCART_Player::Tavo_SCART_Player() { Journal::call("Tavo_SCART_Player"); }

unsigned char Tavo_SCART_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_SCART_Player::InitVideoOut");
}

// Does not require an earlier InitVideoOut; the order of the two calls is visible in the journal
// but not enforced.
unsigned char Tavo_SCART_Player::FinalizeVideoOut() {
    return IdleBody("Tavo_SCART_Player::FinalizeVideoOut");
}

unsigned char Tavo_SCART_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_SCART_Player::SetAspectRatio");
}

// The reference stays unwritten, so values set through SetAspectRatio do not come back.
unsigned char Tavo_SCART_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_SCART_Player::GetAspectRatio");
}

unsigned char Tavo_SCART_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_SCART_Player::FinetuneOverscan");
}

unsigned char Tavo_SCART_Player::IsSignalStable() { return IdleBody("Tavo_SCART_Player::IsSignalStable"); }

unsigned char Tavo_SCART_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    return IdleBody("Tavo_SCART_Player::GetVideoInfo");
}

// Redraws nothing; repeated calls simply add one entry each.
unsigned char Tavo_SCART_Player::RefreshWindow() { return IdleBody("Tavo_SCART_Player::RefreshWindow"); }

unsigned char Tavo_SCART_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_SCART_Player::DoVideoInit");
}

unsigned char Tavo_SCART_Player::_Finalize() { return IdleBody("Tavo_SCART_Player::_Finalize"); }

// For a derived player, a missing base entry ahead of this one would mean that the base
// constructor was not the journaling one.
Tavo_SV_Player::Tavo_SV_Player() { Journal::call("Tavo_SV_Player"); }

unsigned char Tavo_SV_Player::InitVideoOut(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_SV_Player::InitVideoOut");
}

unsigned char Tavo_SV_Player::FinalizeVideoOut() { return IdleBody("Tavo_SV_Player::FinalizeVideoOut"); }

unsigned char Tavo_SV_Player::SetAspectRatio(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_SV_Player::SetAspectRatio");
}

unsigned char Tavo_SV_Player::GetAspectRatio(hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_SV_Player::GetAspectRatio");
}

unsigned char Tavo_SV_Player::FinetuneOverscan(const hxl_video_datatype::ST_HXL_VIDEO_ARC_INFO&) {
    return IdleBody("Tavo_SV_Player::FinetuneOverscan");
}

unsigned char Tavo_SV_Player::IsSignalStable() { return IdleBody("Tavo_SV_Player::IsSignalStable"); }

// The pointer is left alone, so the caller keeps ownership of the structure and its contents.
unsigned char Tavo_SV_Player::GetVideoInfo(ST_VIDEO_INFO*) {
    return IdleBody("Tavo_SV_Player::GetVideoInfo");
}

unsigned char Tavo_SV_Player::RefreshWindow() { return IdleBody("Tavo_SV_Player::RefreshWindow"); }

unsigned char Tavo_SV_Player::DoVideoInit(HXL_INPUT_SOURCE_TYPE, HXL_SCALER_WIN) {
    return IdleBody("Tavo_SV_Player::DoVideoInit");
}

// Does not continue into the base _Finalize; a test that sees both entries has seen two separate
// calls.
unsigned char Tavo_SV_Player::_Finalize() { return IdleBody("Tavo_SV_Player::_Finalize"); }
