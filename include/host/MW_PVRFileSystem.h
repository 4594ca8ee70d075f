/*
 * Gives callers one polymorphic object for finding, describing and editing recordings, with data
 * handed back through return values or reference parameters. Many operations come as parallel
 * overloads, so the argument's type decides whether a file is looked up by name, by index or by
 * record. The sort direction and the skip table live in the object itself, so calls that name no
 * file work on state left by earlier calls. Everything but the constructor is virtual, and two
 * operations are inline; callers, derived classes and the host library must therefore be built
 * from the same declaration order and member layout.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/TavoHostExport.h"

// The host's PVR file system: the recordings on the USB storage, their metadata,
// thumbnails and skip tables. A file is selected by its name, its index in the
// sorted file list, or its PVRFileInfo record.
class TAVO_HOST_API MW_PVRFileSystem {
public:
    // The underlying type is fixed at 32 bits, so a variable of this type can hold values other
    // than the three listed; a switch over it needs a default case.
    enum EN_SORT_KEY : std::int32_t {
        SORT_BY_NAME = 0,
        SORT_BY_TIME = 1,
        SORT_BY_CHANNEL = 2,
    };

    enum EN_ENCRYPTION_TYPE : std::int32_t {
        ENCRYPTION_NONE = 0,
        ENCRYPTION_AES = 1,
    };

    // The strings own their memory, so a record must be copied as an object and never byte by byte
    // or written raw to a file. The integers have no initialisers: a plain local PVRFileInfo
    // starts with empty strings but indeterminate numbers, while PVRFileInfo info{} zeroes them.
    struct PVRFileInfo {
        std::string fileName;
        std::uint32_t u32DurationSeconds;
        std::uint32_t u32StartTime;
        std::uint16_t u16LCN;
        std::string serviceName;
        std::string eventName;
        std::string eventDesc;
    };

    // Plain integers without initialisers; value-initialise the record before a call if it may be
    // read after a failure.
    struct PlaybackAvInfo {
        std::uint16_t u16VideoPid;
        std::uint16_t u16AudioPid;
        std::uint16_t u16PcrPid;
        std::uint8_t u8VideoType;
        std::uint8_t u8AudioType;
    };

    // One skip-table entry: a play time and where its packet lies in the file.
    struct SkipTableEntry {
        // 32 bits of milliseconds reach 4,294,967,295, about 49.7 days, before wrapping.
        std::uint32_t u32TimeMs;
        // An index, not a byte offset. Multiply it by a packet size in 64 bits: 30,000,000 packets
        // of 188 bytes give 5,640,000,000, which no longer fits in 32 bits.
        std::uint32_t u32PacketIndex;
    };

    using EventCallback = void (*)(std::uint32_t event, void* user);

    MW_PVRFileSystem();
    // Virtual, so deleting a derived object through a MW_PVRFileSystem pointer runs the derived
    // destructor first and then this one.
    virtual ~MW_PVRFileSystem();

    virtual unsigned char Init();
    virtual unsigned char DeInit();
    // Both parameters have the same type, so swapped arguments compile silently: the file count
    // comes first, the megabytes second.
    virtual void setPVRParas(std::uint32_t maxFileNumber, std::uint32_t minFreeSpaceMB);
    virtual unsigned char checkUSB();
    virtual unsigned char IsFileExist(const std::string& fileName);
    virtual std::string GetMountPath();
    virtual std::string GetFileStoredPath();
    virtual void ProcessEvent(std::uint32_t event);
    virtual std::uint16_t GetPVRFileNumber();
    virtual std::uint8_t GetUSBPartitionNumber();
    virtual std::uint8_t GetUSBDeviceNumber();
    virtual std::uint8_t GetUSBDeviceIndex();
    virtual std::string GetUSBDeviceLabel(std::uint8_t deviceIndex);
    virtual std::int32_t GetFSType();
    virtual void SetFileExtension(const std::string& extension);
    virtual std::int32_t GetFSMountMode();
    virtual void SetMetadataSortKey(EN_SORT_KEY key);
    virtual EN_SORT_KEY GetMetadataSortKey();
    virtual void SetMetadataSortAscending(unsigned char ascending);
    // Returns the stored byte as it is, without reducing it to 0 or 1, so callers should test for
    // nonzero. It takes no lock.
    virtual unsigned char IsMetadataSortAscending() { return m_u8SortAscending; }
    // The sort key is given with each call here, whereas the overload taking just an index has no
    // key parameter.
    virtual unsigned char GetPVRFileInfo(std::uint16_t position, EN_SORT_KEY key, PVRFileInfo& info);
    virtual unsigned char IsValidPVRFileName(const std::string& fileName);
    virtual std::uint32_t GetFileDurationTime(const std::string& fileName);
    // A plain int argument selects this overload and is narrowed to 16 bits, so 65536 would
    // address index 0. A literal 0 also lands here, because an integer conversion ranks ahead of
    // building a std::string. The other name and index pairs resolve the same way.
    virtual std::uint32_t GetFileDurationTime(std::uint16_t index);
    virtual unsigned char SetFileDurationTime(const std::string& fileName, std::uint32_t seconds);
    virtual std::uint32_t GetFileRecordStartTime(const std::string& fileName);
    virtual std::uint32_t GetFileRecordStartTime(std::uint16_t index);
    virtual std::uint16_t GetFileLCN(const std::string& fileName);
    virtual std::uint16_t GetFileLCN(std::uint16_t index);
    virtual std::string GetFileServiceName(const std::string& fileName);
    virtual std::string GetFileServiceName(std::uint16_t index);
    virtual std::string GetFileEventName(const std::string& fileName);
    virtual std::string GetFileEventName(std::uint16_t index);
    // There is no index overload, so a caller holding an index needs the file name first, for
    // example from the fileName of a PVRFileInfo.
    virtual std::string GetFileEventDesc(const std::string& fileName);
    virtual unsigned char FindSplitRecording(const std::string& fileName, std::string& nextFileName);
    virtual unsigned char CreateMetaData(const std::string& fileName);
    virtual unsigned char ClearMetaData();
    virtual unsigned char AddPVRFileInfo(const PVRFileInfo& info);
    virtual unsigned char DeletePVRFileInfo(const std::string& fileName);
    virtual unsigned char DeletePVRFileInfo(std::uint16_t index);
    virtual unsigned char DeleteFile(const std::string& fileName);
    virtual std::uint32_t GetRecordStartTime();
    virtual std::string GetCIPlusURI(const std::string& fileName);
    virtual unsigned char GetMetaData(const std::string& fileName, PVRFileInfo& info);
    virtual std::uint32_t GetDurationTime();
    virtual unsigned char GetPlaybackAvInfo(const std::string& fileName, PlaybackAvInfo& info);
    virtual unsigned char GetMetaDataWithFullPath(const std::string& fullPath, PVRFileInfo& info);
    // Whether the file is a recording in the platform's own format.
    virtual unsigned char IsNativeRecordFile(const std::string& fileName);
    // There is one writable buffer and no separate output parameter; a caller that still needs the
    // original bytes should keep its own copy.
    virtual unsigned char AESDMAEncryptDecrypt(unsigned char* data, std::uint32_t length,
                                               unsigned char encrypt);
    // As IsNativeRecordFile, and yields the recording's encryption.
    virtual unsigned char IsNativeRecordFileEx(const std::string& fileName, EN_ENCRYPTION_TYPE& encryption);
    virtual std::uint16_t GetFilePacketSize(const std::string& fileName);
    // Convert to bytes in 64 bits: 4096 MB times 1,048,576 is 4,294,967,296, which becomes 0 in
    // 32-bit arithmetic.
    virtual unsigned char GetDiskSpace(std::uint32_t& totalMB, std::uint32_t& freeMB);
    virtual std::string GetLastPlaybackFile();
    virtual void SetLastPlaybackFile(const std::string& fileName);
    virtual std::string GetLastRecordFile();
    virtual void SetLastRecordFile(const std::string& fileName);
    virtual unsigned char ChangePartition(std::uint8_t partitionIndex);
    virtual unsigned char ChangeDevice(std::uint8_t deviceIndex);
    virtual std::uint8_t GetUSBPartitionIndexOfCurDevice();
    virtual unsigned char Linux_Format(std::uint8_t partitionIndex, std::int32_t fsType);
    virtual unsigned char ClearMetaDataAfterFormat();
    virtual std::uint16_t GetThumbnailNumber(const std::string& fileName);
    virtual std::uint16_t GetThumbnailNumber(std::uint16_t index);
    virtual unsigned char AddThumbnail(const std::string& fileName, std::uint32_t timeStamp);
    virtual unsigned char AddThumbnail(std::uint16_t index, std::uint32_t timeStamp);
    virtual unsigned char RemoveThumbnail(const std::string& fileName, std::uint16_t thumbnail);
    // File index and thumbnail number share a type, so the compiler does not catch swapped
    // arguments; the file comes first.
    virtual unsigned char RemoveThumbnail(std::uint16_t index, std::uint16_t thumbnail);
    virtual unsigned char RemoveAllThumbnail(const std::string& fileName);
    virtual unsigned char RemoveAllThumbnail(std::uint16_t index);
    virtual std::uint32_t GetThumbnailTimeStamp(const std::string& fileName, std::uint16_t thumbnail);
    virtual std::uint32_t GetThumbnailTimeStamp(std::uint16_t index, std::uint16_t thumbnail);
    virtual std::string GetThumbnailPath(const std::string& fileName, std::uint16_t thumbnail);
    virtual std::string GetThumbnailPath(std::uint16_t index, std::uint16_t thumbnail);
    virtual unsigned char GetThumbnailDisplay(const std::string& fileName, std::uint16_t thumbnail);
    virtual unsigned char GetThumbnailDisplay(std::uint16_t index, std::uint16_t thumbnail);
    virtual unsigned char CheckThumbnailValid(const std::string& thumbnailPath);
    // The length travels separately because image data may contain zero bytes and cannot be
    // measured like a string.
    virtual unsigned char WriteThumbnailFile(const std::string& thumbnailPath, const unsigned char* data,
                                             std::uint32_t length);
    // No file name is passed, unlike in SkipTableLoad, SkipTableMerge and SkipTableSave: the entry
    // concerns the single table this object holds.
    virtual unsigned char SkipTableAdd(const SkipTableEntry& entry);
    virtual unsigned char SkipTableRemove(std::uint32_t position);
    virtual unsigned char SkipTableGetEntry(std::uint32_t position, SkipTableEntry& entry);
    virtual unsigned char SkipTableGetNearestEntry(std::uint32_t timeMs, SkipTableEntry& entry);
    virtual std::uint32_t SkipTableGetCount();
    virtual unsigned char SkipTableCheckJumpTime(std::uint32_t timeMs);
    virtual void SetCicamCheckLevel(std::uint8_t level);
    virtual std::uint8_t GetCicamCheckLevel();
    virtual unsigned char GetFileCustomizeMeta(std::uint16_t index, unsigned char* data,
                                               std::uint32_t length);
    virtual unsigned char GetFileCustomizeMeta(const std::string& fileName, unsigned char* data,
                                               std::uint32_t length);
    virtual unsigned char UpdateFileCustomizeMeta(const std::string& fileName, const unsigned char* data,
                                                  std::uint32_t length);
    virtual unsigned char OpenEitProxy(const std::string& fileName);
    virtual unsigned char CloseEitProxy();
    virtual unsigned char SkipTableLoad(const std::string& fileName);
    // Empties the skip table and keeps its storage for the next recording.
    virtual void SkipTableClear() { m_skipTable.clear(); }
    virtual std::string GetEitFilePath(const std::string& fileName);
    // EventCallback is a plain function pointer, so a capturing lambda does not convert to it;
    // state has to travel through user. That is an untyped raw pointer that conveys no ownership,
    // so its target must stay alive as long as the callback may use it.
    virtual void InstallCallback(EventCallback callback, void* user);
    virtual unsigned char GetPVRFileInfo(const std::string& fileName, PVRFileInfo& info);
    virtual unsigned char GetPVRFileInfo(std::uint16_t index, PVRFileInfo& info);
    // PVRFileInfo has no converting constructor, so a string or a number never reaches the record
    // overloads by accident.
    virtual std::uint16_t GetThumbnailNumber(const PVRFileInfo& file);
    virtual unsigned char AddThumbnail(const PVRFileInfo& file, std::uint32_t timeStamp);
    virtual unsigned char CreateThumbnailFolder(const std::string& fileName);
    virtual unsigned char RemoveThumbnail(const PVRFileInfo& file, std::uint16_t thumbnail);
    virtual unsigned char RemoveAllThumbnail(const PVRFileInfo& file);
    virtual unsigned char RemoveThumbnailFolder(const std::string& fileName);
    virtual std::uint32_t GetThumbnailTimeStamp(const PVRFileInfo& file, std::uint16_t thumbnail);
    virtual std::string GetThumbnailPath(const PVRFileInfo& file, std::uint16_t thumbnail);
    virtual unsigned char GetThumbnailDisplay(const PVRFileInfo& file, std::uint16_t thumbnail);
    virtual void RemoveThumbnailCache();
    virtual unsigned char SortMetadata(EN_SORT_KEY key, unsigned char ascending);
    virtual unsigned char DeleteAssociateFile(const std::string& fileName);
    virtual unsigned char SkipTableMerge(const std::string& fileName);
    virtual unsigned char SkipTableSave(const std::string& fileName);
    virtual std::string _GetUSBDeviceLabel(const std::string& devicePath);
    virtual void _UpdateFileStoredPath();

    // The state the two inline operations above work on.
    unsigned char m_u8SortAscending;
    // Growing or clearing the vector invalidates pointers, references and iterators to its
    // entries, so keep copies of entries rather than addresses. SkipTableClear is compiled into
    // its callers, which makes this member's offset part of the binary interface.
    std::vector<SkipTableEntry> m_skipTable;
};
