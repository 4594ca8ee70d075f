/*
 * Implements MW_PVRFileSystem as a recorder of calls that does no recording-file work.
 * Construction, destruction, the ascending flag and two skip table operations have bodies of their
 * own, which journal first and then use the object's members. The other operations pass their
 * qualified name to IdleBody, ignore their arguments and let its result convert to the declared
 * return type. Calls from several objects share the process-wide journal, so their entries
 * interleave in call order.
 */
#include "host/MW_PVRFileSystem.h"
#include "hostsim/IdleBody.h"
#include "hostsim/Journal.h"

using hostsim::IdleBody;
using hostsim::Journal;

// The flag is set before the body runs, so an object starts with 1 until SetMetadataSortAscending
// replaces it. The journaled name has no "::" part, which tells construction apart from the
// qualified operations.
MW_PVRFileSystem::MW_PVRFileSystem() : m_u8SortAscending(1) { Journal::call("MW_PVRFileSystem"); }
// The body runs before the members are destroyed, so the entry is made while the skip table still
// exists.
MW_PVRFileSystem::~MW_PVRFileSystem() { Journal::call("~MW_PVRFileSystem"); }

// The value is stored as passed, without a range check, and stays with this object alone.
void MW_PVRFileSystem::SetMetadataSortAscending(unsigned char ascending) {
    Journal::call("MW_PVRFileSystem::SetMetadataSortAscending", ascending);
    m_u8SortAscending = ascending;
}

// Appends at the end without sorting, a limit or a duplicate check, so adding the same entry twice
// makes the count 2. The journal gets the time and packet index, and the result is 1.
unsigned char MW_PVRFileSystem::SkipTableAdd(const SkipTableEntry& entry) {
    Journal::call("MW_PVRFileSystem::SkipTableAdd", entry.u32TimeMs, entry.u32PacketIndex);
    m_skipTable.push_back(entry);
    return 1;
}

// Reflects the entries added through SkipTableAdd on this object; loading, merging and removing do
// not change the number. The cast narrows the container's size to the 32-bit return type.
std::uint32_t MW_PVRFileSystem::SkipTableGetCount() {
    Journal::call("MW_PVRFileSystem::SkipTableGetCount");
    return static_cast<std::uint32_t>(m_skipTable.size());
}

// The operations below only record their call.
unsigned char MW_PVRFileSystem::Init() { return IdleBody("MW_PVRFileSystem::Init"); }

// Leaves the skip table and the ascending flag as they were, so an object used again after DeInit
// still holds its earlier entries.
unsigned char MW_PVRFileSystem::DeInit() { return IdleBody("MW_PVRFileSystem::DeInit"); }

// The parameters are unnamed because they are neither used nor journaled; the entry proves the
// call but not the values passed.
void MW_PVRFileSystem::setPVRParas(std::uint32_t, std::uint32_t) {
    IdleBody("MW_PVRFileSystem::setPVRParas");
}

unsigned char MW_PVRFileSystem::checkUSB() { return IdleBody("MW_PVRFileSystem::checkUSB"); }

// The file name plays no part in the answer, and no file system lookup takes place.
unsigned char MW_PVRFileSystem::IsFileExist(const std::string&) {
    return IdleBody("MW_PVRFileSystem::IsFileExist");
}

// The same IdleBody expression must convert to std::string here and to unsigned char in checkUSB;
// the declared return type selects the conversion.
std::string MW_PVRFileSystem::GetMountPath() { return IdleBody("MW_PVRFileSystem::GetMountPath"); }

std::string MW_PVRFileSystem::GetFileStoredPath() { return IdleBody("MW_PVRFileSystem::GetFileStoredPath"); }

// A void operation discards the result, since creating the IdleBody is what makes the entry. The
// event is not passed on to a callback given to InstallCallback.
void MW_PVRFileSystem::ProcessEvent(std::uint32_t) { IdleBody("MW_PVRFileSystem::ProcessEvent"); }
std::uint16_t MW_PVRFileSystem::GetPVRFileNumber() { return IdleBody("MW_PVRFileSystem::GetPVRFileNumber"); }

std::uint8_t MW_PVRFileSystem::GetUSBPartitionNumber() {
    return IdleBody("MW_PVRFileSystem::GetUSBPartitionNumber");
}

std::uint8_t MW_PVRFileSystem::GetUSBDeviceNumber() {
    return IdleBody("MW_PVRFileSystem::GetUSBDeviceNumber");
}

std::uint8_t MW_PVRFileSystem::GetUSBDeviceIndex() { return IdleBody("MW_PVRFileSystem::GetUSBDeviceIndex"); }

// Answers without going through _GetUSBDeviceLabel, so one call leaves one entry, and the device
// index is not part of it.
std::string MW_PVRFileSystem::GetUSBDeviceLabel(std::uint8_t) {
    return IdleBody("MW_PVRFileSystem::GetUSBDeviceLabel");
}

std::int32_t MW_PVRFileSystem::GetFSType() { return IdleBody("MW_PVRFileSystem::GetFSType"); }

// The extension is dropped, so it has no influence on later file queries.
void MW_PVRFileSystem::SetFileExtension(const std::string&) {
    IdleBody("MW_PVRFileSystem::SetFileExtension");
}

std::int32_t MW_PVRFileSystem::GetFSMountMode() { return IdleBody("MW_PVRFileSystem::GetFSMountMode"); }

// The key is not kept, unlike the ascending flag, so GetMetadataSortKey does not report what was
// set here.
void MW_PVRFileSystem::SetMetadataSortKey(EN_SORT_KEY) { IdleBody("MW_PVRFileSystem::SetMetadataSortKey"); }

// The return type needs the class prefix because it stands before the qualified function name; the
// parameter lists that follow such a name can use EN_SORT_KEY alone.
MW_PVRFileSystem::EN_SORT_KEY MW_PVRFileSystem::GetMetadataSortKey() {
    return IdleBody("MW_PVRFileSystem::GetMetadataSortKey");
}

// The PVRFileInfo is not written, so a caller must initialise it before reading it back. All three
// overloads journal the same name, so an entry does not show which one ran.
unsigned char MW_PVRFileSystem::GetPVRFileInfo(std::uint16_t, EN_SORT_KEY, PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::GetPVRFileInfo");
}

unsigned char MW_PVRFileSystem::IsValidPVRFileName(const std::string&) {
    return IdleBody("MW_PVRFileSystem::IsValidPVRFileName");
}

// The name and index forms share one journal name; a check on entries cannot tell them apart.
std::uint32_t MW_PVRFileSystem::GetFileDurationTime(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetFileDurationTime");
}

std::uint32_t MW_PVRFileSystem::GetFileDurationTime(std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetFileDurationTime");
}

// The duration is not stored, so GetFileDurationTime gives no sign of a value set earlier.
unsigned char MW_PVRFileSystem::SetFileDurationTime(const std::string&, std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::SetFileDurationTime");
}

// Takes a file name, while the overload below takes an index; neither looks for a recording.
std::uint32_t MW_PVRFileSystem::GetFileRecordStartTime(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetFileRecordStartTime");
}

std::uint32_t MW_PVRFileSystem::GetFileRecordStartTime(std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetFileRecordStartTime");
}

// No metadata is opened to find the number, whichever overload is called.
std::uint16_t MW_PVRFileSystem::GetFileLCN(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetFileLCN");
}

std::uint16_t MW_PVRFileSystem::GetFileLCN(std::uint16_t) { return IdleBody("MW_PVRFileSystem::GetFileLCN"); }

// The string returned comes from IdleBody's conversion and not from the named file.
std::string MW_PVRFileSystem::GetFileServiceName(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetFileServiceName");
}

std::string MW_PVRFileSystem::GetFileServiceName(std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetFileServiceName");
}

std::string MW_PVRFileSystem::GetFileEventName(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetFileEventName");
}

std::string MW_PVRFileSystem::GetFileEventName(std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetFileEventName");
}

// Unlike the event name query, the description has just a file name form, so its entries have a
// single source.
std::string MW_PVRFileSystem::GetFileEventDesc(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetFileEventDesc");
}

// The second string is an output by its type, but it keeps whatever the caller had put in it.
unsigned char MW_PVRFileSystem::FindSplitRecording(const std::string&, std::string&) {
    return IdleBody("MW_PVRFileSystem::FindSplitRecording");
}

// Builds no list from the path, so there is nothing for ClearMetaData to drop afterwards.
unsigned char MW_PVRFileSystem::CreateMetaData(const std::string&) {
    return IdleBody("MW_PVRFileSystem::CreateMetaData");
}

unsigned char MW_PVRFileSystem::ClearMetaData() { return IdleBody("MW_PVRFileSystem::ClearMetaData"); }

// The record is not copied or kept; adding one does not raise the result of GetPVRFileNumber.
unsigned char MW_PVRFileSystem::AddPVRFileInfo(const PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::AddPVRFileInfo");
}

unsigned char MW_PVRFileSystem::DeletePVRFileInfo(const std::string&) {
    return IdleBody("MW_PVRFileSystem::DeletePVRFileInfo");
}

// As no list is held, deleting by index does not shift the positions of other recordings.
unsigned char MW_PVRFileSystem::DeletePVRFileInfo(std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::DeletePVRFileInfo");
}

// Does not call DeletePVRFileInfo or DeleteAssociateFile, so entries with those names come from
// direct calls to them.
unsigned char MW_PVRFileSystem::DeleteFile(const std::string&) {
    return IdleBody("MW_PVRFileSystem::DeleteFile");
}

std::uint32_t MW_PVRFileSystem::GetRecordStartTime() {
    return IdleBody("MW_PVRFileSystem::GetRecordStartTime");
}

std::string MW_PVRFileSystem::GetCIPlusURI(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetCIPlusURI");
}

// The info structure comes back as it was passed, so fields left uninitialised stay so.
unsigned char MW_PVRFileSystem::GetMetaData(const std::string&, PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::GetMetaData");
}

std::uint32_t MW_PVRFileSystem::GetDurationTime() { return IdleBody("MW_PVRFileSystem::GetDurationTime"); }

// The audio and video description is an output that stays unwritten, whatever file is named.
unsigned char MW_PVRFileSystem::GetPlaybackAvInfo(const std::string&, PlaybackAvInfo&) {
    return IdleBody("MW_PVRFileSystem::GetPlaybackAvInfo");
}

unsigned char MW_PVRFileSystem::GetMetaDataWithFullPath(const std::string&, PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::GetMetaDataWithFullPath");
}

unsigned char MW_PVRFileSystem::IsNativeRecordFile(const std::string&) {
    return IdleBody("MW_PVRFileSystem::IsNativeRecordFile");
}

// The buffer is neither read nor written, so the bytes come back as they went in for both values
// of the flag. A null pointer or a zero length makes no difference.
unsigned char MW_PVRFileSystem::AESDMAEncryptDecrypt(unsigned char*, std::uint32_t, unsigned char) {
    return IdleBody("MW_PVRFileSystem::AESDMAEncryptDecrypt");
}

// Leaves the encryption type at the caller's value, so it must be preset if it is read after the
// call.
unsigned char MW_PVRFileSystem::IsNativeRecordFileEx(const std::string&, EN_ENCRYPTION_TYPE&) {
    return IdleBody("MW_PVRFileSystem::IsNativeRecordFileEx");
}

std::uint16_t MW_PVRFileSystem::GetFilePacketSize(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetFilePacketSize");
}

// Both size references stay unchanged, so they report nothing about a disk.
unsigned char MW_PVRFileSystem::GetDiskSpace(std::uint32_t&, std::uint32_t&) {
    return IdleBody("MW_PVRFileSystem::GetDiskSpace");
}

std::string MW_PVRFileSystem::GetLastPlaybackFile() {
    return IdleBody("MW_PVRFileSystem::GetLastPlaybackFile");
}

// The name is not remembered, so GetLastPlaybackFile is independent of this call. The record file
// pair behaves in the same way.
void MW_PVRFileSystem::SetLastPlaybackFile(const std::string&) {
    IdleBody("MW_PVRFileSystem::SetLastPlaybackFile");
}

std::string MW_PVRFileSystem::GetLastRecordFile() { return IdleBody("MW_PVRFileSystem::GetLastRecordFile"); }

void MW_PVRFileSystem::SetLastRecordFile(const std::string&) {
    IdleBody("MW_PVRFileSystem::SetLastRecordFile");
}

// No current partition is kept, and the requested number is missing from the entry.
unsigned char MW_PVRFileSystem::ChangePartition(std::uint8_t) {
    return IdleBody("MW_PVRFileSystem::ChangePartition");
}

unsigned char MW_PVRFileSystem::ChangeDevice(std::uint8_t) {
    return IdleBody("MW_PVRFileSystem::ChangeDevice");
}

std::uint8_t MW_PVRFileSystem::GetUSBPartitionIndexOfCurDevice() {
    return IdleBody("MW_PVRFileSystem::GetUSBPartitionIndexOfCurDevice");
}

// No device is formatted, and ClearMetaDataAfterFormat is not triggered; its entry appears when a
// caller invokes it separately.
unsigned char MW_PVRFileSystem::Linux_Format(std::uint8_t, std::int32_t) {
    return IdleBody("MW_PVRFileSystem::Linux_Format");
}

unsigned char MW_PVRFileSystem::ClearMetaDataAfterFormat() {
    return IdleBody("MW_PVRFileSystem::ClearMetaDataAfterFormat");
}

// Three overloads, by name, index and PVRFileInfo, report under this one name.
std::uint16_t MW_PVRFileSystem::GetThumbnailNumber(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailNumber");
}

std::uint16_t MW_PVRFileSystem::GetThumbnailNumber(std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailNumber");
}

// The time stamp is not stored, so the thumbnail number and time stamp queries do not depend on
// it.
unsigned char MW_PVRFileSystem::AddThumbnail(const std::string&, std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::AddThumbnail");
}

unsigned char MW_PVRFileSystem::AddThumbnail(std::uint16_t, std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::AddThumbnail");
}

// With no thumbnails held, the index is not checked against a range.
unsigned char MW_PVRFileSystem::RemoveThumbnail(const std::string&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::RemoveThumbnail");
}

unsigned char MW_PVRFileSystem::RemoveThumbnail(std::uint16_t, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::RemoveThumbnail");
}

unsigned char MW_PVRFileSystem::RemoveAllThumbnail(const std::string&) {
    return IdleBody("MW_PVRFileSystem::RemoveAllThumbnail");
}

unsigned char MW_PVRFileSystem::RemoveAllThumbnail(std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::RemoveAllThumbnail");
}

// Both the file and the thumbnail index are ignored, so an index beyond the last thumbnail gets no
// special treatment.
std::uint32_t MW_PVRFileSystem::GetThumbnailTimeStamp(const std::string&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailTimeStamp");
}

std::uint32_t MW_PVRFileSystem::GetThumbnailTimeStamp(std::uint16_t, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailTimeStamp");
}

// The path is not assembled from the file name and index, so it should not be used to open a file.
std::string MW_PVRFileSystem::GetThumbnailPath(const std::string&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailPath");
}

std::string MW_PVRFileSystem::GetThumbnailPath(std::uint16_t, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailPath");
}

unsigned char MW_PVRFileSystem::GetThumbnailDisplay(const std::string&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailDisplay");
}

unsigned char MW_PVRFileSystem::GetThumbnailDisplay(std::uint16_t, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailDisplay");
}

unsigned char MW_PVRFileSystem::CheckThumbnailValid(const std::string&) {
    return IdleBody("MW_PVRFileSystem::CheckThumbnailValid");
}

// Creates no file and does not touch the data, so the pointer is not dereferenced whatever length
// is given.
unsigned char MW_PVRFileSystem::WriteThumbnailFile(const std::string&, const unsigned char*, std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::WriteThumbnailFile");
}

// Does not erase from the stored table: after two SkipTableAdd calls and one removal,
// SkipTableGetCount still returns 2.
unsigned char MW_PVRFileSystem::SkipTableRemove(std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::SkipTableRemove");
}

// Does not copy out an entry, even one that SkipTableAdd has stored; the caller's structure stays
// as it was.
unsigned char MW_PVRFileSystem::SkipTableGetEntry(std::uint32_t, SkipTableEntry&) {
    return IdleBody("MW_PVRFileSystem::SkipTableGetEntry");
}

unsigned char MW_PVRFileSystem::SkipTableGetNearestEntry(std::uint32_t, SkipTableEntry&) {
    return IdleBody("MW_PVRFileSystem::SkipTableGetNearestEntry");
}

// The jump time is not compared with the stored entries.
unsigned char MW_PVRFileSystem::SkipTableCheckJumpTime(std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::SkipTableCheckJumpTime");
}

// The level is not kept, so it is not what GetCicamCheckLevel reports from.
void MW_PVRFileSystem::SetCicamCheckLevel(std::uint8_t) { IdleBody("MW_PVRFileSystem::SetCicamCheckLevel"); }

std::uint8_t MW_PVRFileSystem::GetCicamCheckLevel() {
    return IdleBody("MW_PVRFileSystem::GetCicamCheckLevel");
}

// The byte buffer is not filled, and its length is not checked.
unsigned char MW_PVRFileSystem::GetFileCustomizeMeta(std::uint16_t, unsigned char*, std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::GetFileCustomizeMeta");
}

unsigned char MW_PVRFileSystem::GetFileCustomizeMeta(const std::string&, unsigned char*, std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::GetFileCustomizeMeta");
}

// The metadata bytes are not copied, so the caller's buffer need not outlive the call.
unsigned char MW_PVRFileSystem::UpdateFileCustomizeMeta(const std::string&, const unsigned char*,
                                                        std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::UpdateFileCustomizeMeta");
}

unsigned char MW_PVRFileSystem::OpenEitProxy(const std::string&) {
    return IdleBody("MW_PVRFileSystem::OpenEitProxy");
}

unsigned char MW_PVRFileSystem::CloseEitProxy() { return IdleBody("MW_PVRFileSystem::CloseEitProxy"); }

// Leaves the table in memory alone, neither replacing nor extending what SkipTableAdd has put
// there.
unsigned char MW_PVRFileSystem::SkipTableLoad(const std::string&) {
    return IdleBody("MW_PVRFileSystem::SkipTableLoad");
}

std::string MW_PVRFileSystem::GetEitFilePath(const std::string&) {
    return IdleBody("MW_PVRFileSystem::GetEitFilePath");
}

// Both the callback and its context pointer are dropped, so the object holds no reference to them
// and does not invoke the callback later.
void MW_PVRFileSystem::InstallCallback(EventCallback, void*) {
    IdleBody("MW_PVRFileSystem::InstallCallback");
}

unsigned char MW_PVRFileSystem::GetPVRFileInfo(const std::string&, PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::GetPVRFileInfo");
}

unsigned char MW_PVRFileSystem::GetPVRFileInfo(std::uint16_t, PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::GetPVRFileInfo");
}

std::uint16_t MW_PVRFileSystem::GetThumbnailNumber(const PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailNumber");
}

// The thumbnail forms that take a PVRFileInfo do not read the structure, so its fields need no
// particular values.
unsigned char MW_PVRFileSystem::AddThumbnail(const PVRFileInfo&, std::uint32_t) {
    return IdleBody("MW_PVRFileSystem::AddThumbnail");
}

unsigned char MW_PVRFileSystem::CreateThumbnailFolder(const std::string&) {
    return IdleBody("MW_PVRFileSystem::CreateThumbnailFolder");
}

unsigned char MW_PVRFileSystem::RemoveThumbnail(const PVRFileInfo&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::RemoveThumbnail");
}

// Removes nothing and does not go on to RemoveThumbnailFolder, which has its own entry.
unsigned char MW_PVRFileSystem::RemoveAllThumbnail(const PVRFileInfo&) {
    return IdleBody("MW_PVRFileSystem::RemoveAllThumbnail");
}

unsigned char MW_PVRFileSystem::RemoveThumbnailFolder(const std::string&) {
    return IdleBody("MW_PVRFileSystem::RemoveThumbnailFolder");
}

std::uint32_t MW_PVRFileSystem::GetThumbnailTimeStamp(const PVRFileInfo&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailTimeStamp");
}

std::string MW_PVRFileSystem::GetThumbnailPath(const PVRFileInfo&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailPath");
}

unsigned char MW_PVRFileSystem::GetThumbnailDisplay(const PVRFileInfo&, std::uint16_t) {
    return IdleBody("MW_PVRFileSystem::GetThumbnailDisplay");
}

void MW_PVRFileSystem::RemoveThumbnailCache() { IdleBody("MW_PVRFileSystem::RemoveThumbnailCache"); }
// The direction passed here neither replaces nor consults the flag kept by
// SetMetadataSortAscending.
unsigned char MW_PVRFileSystem::SortMetadata(EN_SORT_KEY, unsigned char) {
    return IdleBody("MW_PVRFileSystem::SortMetadata");
}

unsigned char MW_PVRFileSystem::DeleteAssociateFile(const std::string&) {
    return IdleBody("MW_PVRFileSystem::DeleteAssociateFile");
}

unsigned char MW_PVRFileSystem::SkipTableMerge(const std::string&) {
    return IdleBody("MW_PVRFileSystem::SkipTableMerge");
}

// Writes no file, so the entries added to the object exist only in memory and go with it.
unsigned char MW_PVRFileSystem::SkipTableSave(const std::string&) {
    return IdleBody("MW_PVRFileSystem::SkipTableSave");
}

std::string MW_PVRFileSystem::_GetUSBDeviceLabel(const std::string&) {
    return IdleBody("MW_PVRFileSystem::_GetUSBDeviceLabel");
}

// Changes no member, so GetFileStoredPath is not affected by it.
void MW_PVRFileSystem::_UpdateFileStoredPath() { IdleBody("MW_PVRFileSystem::_UpdateFileStoredPath"); }
