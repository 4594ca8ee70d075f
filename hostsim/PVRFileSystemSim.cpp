#include "host/MW_PVRFileSystem.h"
#include "hostsim/Journal.h"

using hostsim::Journal;

MW_PVRFileSystem::MW_PVRFileSystem() : m_u8SortAscending(1) { Journal::call("MW_PVRFileSystem"); }
MW_PVRFileSystem::~MW_PVRFileSystem() { Journal::call("~MW_PVRFileSystem"); }

void MW_PVRFileSystem::SetMetadataSortAscending(unsigned char ascending) {
    Journal::call("MW_PVRFileSystem::SetMetadataSortAscending", ascending);
    m_u8SortAscending = ascending;
}

unsigned char MW_PVRFileSystem::SkipTableAdd(const SkipTableEntry& entry) {
    Journal::call("MW_PVRFileSystem::SkipTableAdd", entry.u32TimeMs, entry.u32PacketIndex);
    m_skipTable.push_back(entry);
    return 1;
}

std::uint32_t MW_PVRFileSystem::SkipTableGetCount() {
    Journal::call("MW_PVRFileSystem::SkipTableGetCount");
    return static_cast<std::uint32_t>(m_skipTable.size());
}

// The operations below only record their call.
unsigned char MW_PVRFileSystem::Init() {
    Journal::call("MW_PVRFileSystem::Init");
    return {};
}

unsigned char MW_PVRFileSystem::DeInit() {
    Journal::call("MW_PVRFileSystem::DeInit");
    return {};
}

void MW_PVRFileSystem::setPVRParas(std::uint32_t, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::setPVRParas");
}

unsigned char MW_PVRFileSystem::checkUSB() {
    Journal::call("MW_PVRFileSystem::checkUSB");
    return {};
}

unsigned char MW_PVRFileSystem::IsFileExist(const std::string&) {
    Journal::call("MW_PVRFileSystem::IsFileExist");
    return {};
}

std::string MW_PVRFileSystem::GetMountPath() {
    Journal::call("MW_PVRFileSystem::GetMountPath");
    return {};
}

std::string MW_PVRFileSystem::GetFileStoredPath() {
    Journal::call("MW_PVRFileSystem::GetFileStoredPath");
    return {};
}

void MW_PVRFileSystem::ProcessEvent(std::uint32_t) { Journal::call("MW_PVRFileSystem::ProcessEvent"); }
std::uint16_t MW_PVRFileSystem::GetPVRFileNumber() {
    Journal::call("MW_PVRFileSystem::GetPVRFileNumber");
    return {};
}

std::uint8_t MW_PVRFileSystem::GetUSBPartitionNumber() {
    Journal::call("MW_PVRFileSystem::GetUSBPartitionNumber");
    return {};
}

std::uint8_t MW_PVRFileSystem::GetUSBDeviceNumber() {
    Journal::call("MW_PVRFileSystem::GetUSBDeviceNumber");
    return {};
}

std::uint8_t MW_PVRFileSystem::GetUSBDeviceIndex() {
    Journal::call("MW_PVRFileSystem::GetUSBDeviceIndex");
    return {};
}

std::string MW_PVRFileSystem::GetUSBDeviceLabel(std::uint8_t) {
    Journal::call("MW_PVRFileSystem::GetUSBDeviceLabel");
    return {};
}

std::int32_t MW_PVRFileSystem::GetFSType() {
    Journal::call("MW_PVRFileSystem::GetFSType");
    return {};
}

void MW_PVRFileSystem::SetFileExtension(const std::string&) {
    Journal::call("MW_PVRFileSystem::SetFileExtension");
}

std::int32_t MW_PVRFileSystem::GetFSMountMode() {
    Journal::call("MW_PVRFileSystem::GetFSMountMode");
    return {};
}

void MW_PVRFileSystem::SetMetadataSortKey(EN_SORT_KEY) {
    Journal::call("MW_PVRFileSystem::SetMetadataSortKey");
}

MW_PVRFileSystem::EN_SORT_KEY MW_PVRFileSystem::GetMetadataSortKey() {
    Journal::call("MW_PVRFileSystem::GetMetadataSortKey");
    return {};
}

unsigned char MW_PVRFileSystem::GetPVRFileInfo(std::uint16_t, EN_SORT_KEY, PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::GetPVRFileInfo");
    return {};
}

unsigned char MW_PVRFileSystem::IsValidPVRFileName(const std::string&) {
    Journal::call("MW_PVRFileSystem::IsValidPVRFileName");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetFileDurationTime(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetFileDurationTime");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetFileDurationTime(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetFileDurationTime");
    return {};
}

unsigned char MW_PVRFileSystem::SetFileDurationTime(const std::string&, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::SetFileDurationTime");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetFileRecordStartTime(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetFileRecordStartTime");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetFileRecordStartTime(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetFileRecordStartTime");
    return {};
}

std::uint16_t MW_PVRFileSystem::GetFileLCN(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetFileLCN");
    return {};
}

std::uint16_t MW_PVRFileSystem::GetFileLCN(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetFileLCN");
    return {};
}

std::string MW_PVRFileSystem::GetFileServiceName(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetFileServiceName");
    return {};
}

std::string MW_PVRFileSystem::GetFileServiceName(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetFileServiceName");
    return {};
}

std::string MW_PVRFileSystem::GetFileEventName(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetFileEventName");
    return {};
}

std::string MW_PVRFileSystem::GetFileEventName(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetFileEventName");
    return {};
}

std::string MW_PVRFileSystem::GetFileEventDesc(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetFileEventDesc");
    return {};
}

unsigned char MW_PVRFileSystem::FindSplitRecording(const std::string&, std::string&) {
    Journal::call("MW_PVRFileSystem::FindSplitRecording");
    return {};
}

unsigned char MW_PVRFileSystem::CreateMetaData(const std::string&) {
    Journal::call("MW_PVRFileSystem::CreateMetaData");
    return {};
}

unsigned char MW_PVRFileSystem::ClearMetaData() {
    Journal::call("MW_PVRFileSystem::ClearMetaData");
    return {};
}

unsigned char MW_PVRFileSystem::AddPVRFileInfo(const PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::AddPVRFileInfo");
    return {};
}

unsigned char MW_PVRFileSystem::DeletePVRFileInfo(const std::string&) {
    Journal::call("MW_PVRFileSystem::DeletePVRFileInfo");
    return {};
}

unsigned char MW_PVRFileSystem::DeletePVRFileInfo(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::DeletePVRFileInfo");
    return {};
}

unsigned char MW_PVRFileSystem::DeleteFile(const std::string&) {
    Journal::call("MW_PVRFileSystem::DeleteFile");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetRecordStartTime() {
    Journal::call("MW_PVRFileSystem::GetRecordStartTime");
    return {};
}

std::string MW_PVRFileSystem::GetCIPlusURI(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetCIPlusURI");
    return {};
}

unsigned char MW_PVRFileSystem::GetMetaData(const std::string&, PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::GetMetaData");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetDurationTime() {
    Journal::call("MW_PVRFileSystem::GetDurationTime");
    return {};
}

unsigned char MW_PVRFileSystem::GetPlaybackAvInfo(const std::string&, PlaybackAvInfo&) {
    Journal::call("MW_PVRFileSystem::GetPlaybackAvInfo");
    return {};
}

unsigned char MW_PVRFileSystem::GetMetaDataWithFullPath(const std::string&, PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::GetMetaDataWithFullPath");
    return {};
}

unsigned char MW_PVRFileSystem::IsNativeRecordFile(const std::string&) {
    Journal::call("MW_PVRFileSystem::IsNativeRecordFile");
    return {};
}

unsigned char MW_PVRFileSystem::AESDMAEncryptDecrypt(unsigned char*, std::uint32_t, unsigned char) {
    Journal::call("MW_PVRFileSystem::AESDMAEncryptDecrypt");
    return {};
}

unsigned char MW_PVRFileSystem::IsNativeRecordFileEx(const std::string&, EN_ENCRYPTION_TYPE&) {
    Journal::call("MW_PVRFileSystem::IsNativeRecordFileEx");
    return {};
}

std::uint16_t MW_PVRFileSystem::GetFilePacketSize(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetFilePacketSize");
    return {};
}

unsigned char MW_PVRFileSystem::GetDiskSpace(std::uint32_t&, std::uint32_t&) {
    Journal::call("MW_PVRFileSystem::GetDiskSpace");
    return {};
}

std::string MW_PVRFileSystem::GetLastPlaybackFile() {
    Journal::call("MW_PVRFileSystem::GetLastPlaybackFile");
    return {};
}

void MW_PVRFileSystem::SetLastPlaybackFile(const std::string&) {
    Journal::call("MW_PVRFileSystem::SetLastPlaybackFile");
}

std::string MW_PVRFileSystem::GetLastRecordFile() {
    Journal::call("MW_PVRFileSystem::GetLastRecordFile");
    return {};
}

void MW_PVRFileSystem::SetLastRecordFile(const std::string&) {
    Journal::call("MW_PVRFileSystem::SetLastRecordFile");
}

unsigned char MW_PVRFileSystem::ChangePartition(std::uint8_t) {
    Journal::call("MW_PVRFileSystem::ChangePartition");
    return {};
}

unsigned char MW_PVRFileSystem::ChangeDevice(std::uint8_t) {
    Journal::call("MW_PVRFileSystem::ChangeDevice");
    return {};
}

std::uint8_t MW_PVRFileSystem::GetUSBPartitionIndexOfCurDevice() {
    Journal::call("MW_PVRFileSystem::GetUSBPartitionIndexOfCurDevice");
    return {};
}

unsigned char MW_PVRFileSystem::Linux_Format(std::uint8_t, std::int32_t) {
    Journal::call("MW_PVRFileSystem::Linux_Format");
    return {};
}

unsigned char MW_PVRFileSystem::ClearMetaDataAfterFormat() {
    Journal::call("MW_PVRFileSystem::ClearMetaDataAfterFormat");
    return {};
}

std::uint16_t MW_PVRFileSystem::GetThumbnailNumber(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetThumbnailNumber");
    return {};
}

std::uint16_t MW_PVRFileSystem::GetThumbnailNumber(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailNumber");
    return {};
}

unsigned char MW_PVRFileSystem::AddThumbnail(const std::string&, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::AddThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::AddThumbnail(std::uint16_t, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::AddThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::RemoveThumbnail(const std::string&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::RemoveThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::RemoveThumbnail(std::uint16_t, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::RemoveThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::RemoveAllThumbnail(const std::string&) {
    Journal::call("MW_PVRFileSystem::RemoveAllThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::RemoveAllThumbnail(std::uint16_t) {
    Journal::call("MW_PVRFileSystem::RemoveAllThumbnail");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetThumbnailTimeStamp(const std::string&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailTimeStamp");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetThumbnailTimeStamp(std::uint16_t, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailTimeStamp");
    return {};
}

std::string MW_PVRFileSystem::GetThumbnailPath(const std::string&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailPath");
    return {};
}

std::string MW_PVRFileSystem::GetThumbnailPath(std::uint16_t, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailPath");
    return {};
}

unsigned char MW_PVRFileSystem::GetThumbnailDisplay(const std::string&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailDisplay");
    return {};
}

unsigned char MW_PVRFileSystem::GetThumbnailDisplay(std::uint16_t, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailDisplay");
    return {};
}

unsigned char MW_PVRFileSystem::CheckThumbnailValid(const std::string&) {
    Journal::call("MW_PVRFileSystem::CheckThumbnailValid");
    return {};
}

unsigned char MW_PVRFileSystem::WriteThumbnailFile(const std::string&, const unsigned char*, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::WriteThumbnailFile");
    return {};
}

unsigned char MW_PVRFileSystem::SkipTableRemove(std::uint32_t) {
    Journal::call("MW_PVRFileSystem::SkipTableRemove");
    return {};
}

unsigned char MW_PVRFileSystem::SkipTableGetEntry(std::uint32_t, SkipTableEntry&) {
    Journal::call("MW_PVRFileSystem::SkipTableGetEntry");
    return {};
}

unsigned char MW_PVRFileSystem::SkipTableGetNearestEntry(std::uint32_t, SkipTableEntry&) {
    Journal::call("MW_PVRFileSystem::SkipTableGetNearestEntry");
    return {};
}

unsigned char MW_PVRFileSystem::SkipTableCheckJumpTime(std::uint32_t) {
    Journal::call("MW_PVRFileSystem::SkipTableCheckJumpTime");
    return {};
}

void MW_PVRFileSystem::SetCicamCheckLevel(std::uint8_t) {
    Journal::call("MW_PVRFileSystem::SetCicamCheckLevel");
}

std::uint8_t MW_PVRFileSystem::GetCicamCheckLevel() {
    Journal::call("MW_PVRFileSystem::GetCicamCheckLevel");
    return {};
}

unsigned char MW_PVRFileSystem::GetFileCustomizeMeta(std::uint16_t, unsigned char*, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::GetFileCustomizeMeta");
    return {};
}

unsigned char MW_PVRFileSystem::GetFileCustomizeMeta(const std::string&, unsigned char*, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::GetFileCustomizeMeta");
    return {};
}

unsigned char MW_PVRFileSystem::UpdateFileCustomizeMeta(const std::string&, const unsigned char*,
                                                        std::uint32_t) {
    Journal::call("MW_PVRFileSystem::UpdateFileCustomizeMeta");
    return {};
}

unsigned char MW_PVRFileSystem::OpenEitProxy(const std::string&) {
    Journal::call("MW_PVRFileSystem::OpenEitProxy");
    return {};
}

unsigned char MW_PVRFileSystem::CloseEitProxy() {
    Journal::call("MW_PVRFileSystem::CloseEitProxy");
    return {};
}

unsigned char MW_PVRFileSystem::SkipTableLoad(const std::string&) {
    Journal::call("MW_PVRFileSystem::SkipTableLoad");
    return {};
}

std::string MW_PVRFileSystem::GetEitFilePath(const std::string&) {
    Journal::call("MW_PVRFileSystem::GetEitFilePath");
    return {};
}

void MW_PVRFileSystem::InstallCallback(EventCallback, void*) {
    Journal::call("MW_PVRFileSystem::InstallCallback");
}

unsigned char MW_PVRFileSystem::GetPVRFileInfo(const std::string&, PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::GetPVRFileInfo");
    return {};
}

unsigned char MW_PVRFileSystem::GetPVRFileInfo(std::uint16_t, PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::GetPVRFileInfo");
    return {};
}

std::uint16_t MW_PVRFileSystem::GetThumbnailNumber(const PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::GetThumbnailNumber");
    return {};
}

unsigned char MW_PVRFileSystem::AddThumbnail(const PVRFileInfo&, std::uint32_t) {
    Journal::call("MW_PVRFileSystem::AddThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::CreateThumbnailFolder(const std::string&) {
    Journal::call("MW_PVRFileSystem::CreateThumbnailFolder");
    return {};
}

unsigned char MW_PVRFileSystem::RemoveThumbnail(const PVRFileInfo&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::RemoveThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::RemoveAllThumbnail(const PVRFileInfo&) {
    Journal::call("MW_PVRFileSystem::RemoveAllThumbnail");
    return {};
}

unsigned char MW_PVRFileSystem::RemoveThumbnailFolder(const std::string&) {
    Journal::call("MW_PVRFileSystem::RemoveThumbnailFolder");
    return {};
}

std::uint32_t MW_PVRFileSystem::GetThumbnailTimeStamp(const PVRFileInfo&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailTimeStamp");
    return {};
}

std::string MW_PVRFileSystem::GetThumbnailPath(const PVRFileInfo&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailPath");
    return {};
}

unsigned char MW_PVRFileSystem::GetThumbnailDisplay(const PVRFileInfo&, std::uint16_t) {
    Journal::call("MW_PVRFileSystem::GetThumbnailDisplay");
    return {};
}

void MW_PVRFileSystem::RemoveThumbnailCache() { Journal::call("MW_PVRFileSystem::RemoveThumbnailCache"); }
unsigned char MW_PVRFileSystem::SortMetadata(EN_SORT_KEY, unsigned char) {
    Journal::call("MW_PVRFileSystem::SortMetadata");
    return {};
}

unsigned char MW_PVRFileSystem::DeleteAssociateFile(const std::string&) {
    Journal::call("MW_PVRFileSystem::DeleteAssociateFile");
    return {};
}

unsigned char MW_PVRFileSystem::SkipTableMerge(const std::string&) {
    Journal::call("MW_PVRFileSystem::SkipTableMerge");
    return {};
}

unsigned char MW_PVRFileSystem::SkipTableSave(const std::string&) {
    Journal::call("MW_PVRFileSystem::SkipTableSave");
    return {};
}

std::string MW_PVRFileSystem::_GetUSBDeviceLabel(const std::string&) {
    Journal::call("MW_PVRFileSystem::_GetUSBDeviceLabel");
    return {};
}

void MW_PVRFileSystem::_UpdateFileStoredPath() { Journal::call("MW_PVRFileSystem::_UpdateFileStoredPath"); }
