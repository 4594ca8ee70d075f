#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/HxlTypes.h"
#include "host/Tavo.h"
#include "host/TavoHostExport.h"
#include "host/Tavo_Picture.h"

// Where a device key lives in the EEPROM key file and where it is installed.
struct ST_KEY_EEPROM_INFO {
    std::uint16_t u16Offset;    // first byte in the EEPROM key file
    std::uint16_t u16Length;    // 0: the key is not kept in the EEPROM
    std::uint16_t u16Sequence;  // order of registration, from 1
    std::string strName;
    std::string strDstPath;
    std::uint8_t u8ExportToTmp;  // nonzero: ReadKeyEEPROM_FILE copies it to strTmpEEPROMFolder
};

// The host's factory-mode service.
class TAVO_HOST_API Tavo_Factory_Mode : public Tavo {
public:
    // Device-key categories; each value is also the number of its key-info list.
    enum EN_KEY_UPGRADE_CATEGORY : std::int32_t {
        EN_KEY_UPGRADE_ESN_ULPK_MAC = 0,
        EN_KEY_UPGRADE_WIDI_HDCP = 1,
        EN_KEY_UPGRADE_HDCP = 2,
        EN_KEY_UPGRADE_WIDEVINE_KEYBOX = 3,
        EN_KEY_UPGRADE_RESERVED = 4,
        EN_KEY_UPGRADE_CIPLUS = 5,
        EN_KEY_UPGRADE_PRODUCTION_ID = 6,
        EN_KEY_UPGRADE_NUM = 7,
    };

    // Channel language of the factory channel preset; 0 selects the Brazilian tables.
    enum EN_CHANNEL_LANGUAGE : std::int32_t {
        EN_CHANNEL_LANGUAGE_BRAZIL = 0,
        EN_CHANNEL_LANGUAGE_DEFAULT = 1,
    };

    // One key installation request.
    struct ST_KEY_UPDATE_INFO {
        std::string strSrcPath;
        std::string strDstPath;
        EN_KEY_UPGRADE_CATEGORY eCategory;
        std::string strReserved;
    };

    // A customer INI value of the panel switch: kind 3 takes the first gamma file of
    // the gamma folder, kind 4 the second, every other kind the path alone. Paths are
    // relative to the panel folder and carry their own separators.
    struct ST_PANEL_FILE_INFO {
        std::uint8_t u8Kind;
        const char* pKey;
        const char* pPath;
    };
    // An HDR INI value of the panel switch.
    struct ST_HDR_3DLUT_INFO {
        std::uint32_t u32Mode;
        const char* pKey;
        const char* pPath;
    };

    // Names of the key kinds installed, and of those that failed.
    using KeyUpgradeResult = std::pair<std::string, std::string>;
    // Pairs of source and destination path.
    using ChannelCopyList = std::vector<std::pair<std::string, std::string>>;

    Tavo_Factory_Mode();
    ~Tavo_Factory_Mode() override;

    // Installs the keys of one category; appends the key kind's name to result.first
    // when installed, to result.second when not. Nonzero on success.
    virtual unsigned char UpgradeByKey(EN_KEY_UPGRADE_CATEGORY category, KeyUpgradeResult& result,
                                       unsigned char fromEEPROM);

    ST_KEY_EEPROM_INFO CreateKeyInfoForEEPROM(std::string name, std::string dstPath, unsigned char flag);
    // Reads the EEPROM key file against the registered key-info records.
    unsigned char ReadKeyEEPROM_FILE();
    // The name a key installed at dstPath has in strTmpEEPROMFolder.
    std::string GetKeyFileName(std::string dstPath);
    // Installs info.strSrcPath at info.strDstPath; 0 when installed.
    int SetKeyUpgradeProc(ST_KEY_UPDATE_INFO& info, unsigned char fromEEPROM);

    // Copies each source to its destination; nonzero when every copy was made.
    unsigned char SetFactoryChannelInit(ChannelCopyList& copyList);
    unsigned char SetFactoryChannelInit(EN_CHANNEL_LANGUAGE language);

    // The six white-balance words of a colour temperature for a source.
    unsigned char GetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp, std::uint16_t* word0,
                                    std::uint16_t* word1, std::uint16_t* word2, std::uint16_t* word3,
                                    std::uint16_t* word4, std::uint16_t* word5, HXL_INPUT_SOURCE_TYPE source);
    unsigned char SetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp, std::uint16_t word0,
                                    std::uint16_t word1, std::uint16_t word2, std::uint16_t word3,
                                    std::uint16_t word4, std::uint16_t word5, HXL_INPUT_SOURCE_TYPE source);

    static std::string HDCP_DST_PATH;
    static std::string HDCP2_DST_PATH;
    static std::string CI_PLUS_PROD_DST_PATH;
    static std::string WIDEVINE_DST_PATH;
    static std::string TMP_ESN_ULPK_MAC;
    static std::string PRODUCTION_ID_DST_PATH;
    // File-name pattern of the CI+ credentials, relative to the storage root.
    static std::string CI_PLUS_PROD_SRC_PATH;
    // Ends with its own separator.
    static std::string strTmpEEPROMFolder;
    // Six raw bytes: the set's own Ethernet address.
    static std::string MAC_DST_PATH;
    static std::string ATV_CHANNEL_AIR_PATH;
    static std::string ATV_CHANNEL_CABLE_PATH;
    static std::string DTV_CHANNEL_PATH;

    static const ST_PANEL_FILE_INFO PANEL_FILE_INFOS[6];
    static const ST_HDR_3DLUT_INFO HDR_3DLUT_INFOS[3];

    // The mounted storage medium the factory upgrade files are read from; empty when
    // no medium is known.
    std::string m_strStorageRoot;
    std::vector<ST_KEY_EEPROM_INFO> m_vKeyInfo[EN_KEY_UPGRADE_NUM];
};
