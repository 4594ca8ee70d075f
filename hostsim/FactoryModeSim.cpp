/*
 * Stands in for the host's factory mode: key upgrades, the EEPROM key file, white balance words
 * and channel presets. The path statics are pointed at files under one folder, so that copies and
 * exports work on real files there. For EEPROM keys, CreateKeyInfoForEEPROM() makes a record with
 * its place in the key file, the caller files it in m_vKeyInfo, and ReadKeyEEPROM_FILE() then
 * exports the marked ones. Results can be scripted through factoryMode(), and white balance goes
 * to the database's store.
 */
#include "hostsim/FactoryModeSim.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TavoBuildConfig.h"
#include "hostsim/ChangeLog.h"
#include "hostsim/DatabaseSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/HostState.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

constexpr const char* ciPlusPattern = "/CIPLUS/ciplus_prod_*.bin";

// A path that keeps its value is not written: a detached MAC check thread of an
// earlier object may still be reading MAC_DST_PATH.
void place(std::string& path, const std::string& value) {
    if (path != value) path = value;
}

// With the folder "/x" the first path becomes "/x/certificate/hdcp_key.bin". The CI Plus source
// pattern is not moved by this; only the reset sets it.
void placeFiles(const std::string& folder) {
    place(Tavo_Factory_Mode::HDCP_DST_PATH, folder + "/certificate/hdcp_key.bin");
    place(Tavo_Factory_Mode::HDCP2_DST_PATH, folder + "/certificate/hdcp2_key.bin");
    place(Tavo_Factory_Mode::CI_PLUS_PROD_DST_PATH, folder + "/certificate/ciplus_prod.bin");
    place(Tavo_Factory_Mode::WIDEVINE_DST_PATH, folder + "/certificate/widevine_keybox.bin");
    place(Tavo_Factory_Mode::TMP_ESN_ULPK_MAC, folder + "/tmp/esn_ulpk_mac.bin");
    place(Tavo_Factory_Mode::PRODUCTION_ID_DST_PATH, folder + "/certificate/production_id.bin");
    // The closing slash is needed, because the export appends the file name directly.
    place(Tavo_Factory_Mode::strTmpEEPROMFolder, folder + "/tmp/eeprom/");
    place(Tavo_Factory_Mode::MAC_DST_PATH, folder + "/certificate/mac_addr.bin");
    place(Tavo_Factory_Mode::ATV_CHANNEL_AIR_PATH, folder + "/database/atv_cmdb.bin");
    place(Tavo_Factory_Mode::ATV_CHANNEL_CABLE_PATH, folder + "/database/atv_cmdb_cable.bin");
    place(Tavo_Factory_Mode::DTV_CHANNEL_PATH, folder + "/database/dtv_cmdb_0.bin");
    // This path lives in the resettable state, not in a static of the class.
    factoryMode().eepromKeyFile = folder + "/tmp/eeprom_keys.bin";
}

void resetFactoryMode() {
    // Must come before placeFiles(), which sets eepromKeyFile in this state; the other way round
    // the path would be lost.
    factoryMode() = FactoryModeState{};
    place(Tavo_Factory_Mode::CI_PLUS_PROD_SRC_PATH, ciPlusPattern);
    placeFiles(TAVO_FS_ROOT);
}

const ResetHook reset(resetFactoryMode);

// The ranges in the table below follow one another without gaps: 288 + 64 = 352 starts CIPLUS, and
// the last ends at 672 + 32 = 704. A changed length therefore moves each later offset.
struct EepromPlace {
    const char* name;
    std::uint16_t offset;
    std::uint16_t length;
};

// Where each key category lives in the EEPROM key file.
constexpr EepromPlace eepromLayout[] = {
    {"HDCP", 0, 288},          {"WIDI_HDCP", 288, 64},
    {"CIPLUS", 352, 128},      {"WIDEVINE_KEYBOX", 480, 128},
    {"ENS_ULPK_MAC", 608, 64}, {"PRODUCTION_ID", 672, 32},
};

// Only the last path part counts: "/x/certificate/hdcp_key.bin" gives "eeprom_hdcp_key.bin". Two
// destinations with the same file name in different folders would share one export.
std::string keyFileName(const std::string& dstPath) {
    return "eeprom_" + std::filesystem::path(dstPath).filename().string();
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file and makes missing parent folders. If these cannot be made, the open
// fails and the result is false.
bool writeAll(const std::string& path, const char* data, std::size_t size) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // The flush pushes buffered bytes out before the stream is tested, so a failed write is seen
    // here and not lost in the destructor.
    return static_cast<bool>(out.flush());
}

// 0 when copied, 1 when the source cannot be read, 2 when the destination cannot be written.
int copyFile(const std::string& source, const std::string& destination) {
    std::ifstream in(source, std::ios::binary);
    // The directory test is needed because opening a directory for reading can succeed on some
    // systems, and it would then pass for an empty file.
    if (!in || std::filesystem::is_directory(source)) return 1;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty source counts as copied and leaves an empty destination.
    return writeAll(destination, bytes.data(), bytes.size()) ? 0 : 2;
}

void exportToTmp(const ST_KEY_EEPROM_INFO& record, const std::vector<char>& eeprom) {
    // A record with a name missing from the layout has length 0 and ends here, so no empty file is
    // made for it.
    if (record.u8ExportToTmp == 0 || record.u16Length == 0) return;
    // Keeps the read inside the buffer: the range 672 to 704 is skipped when the file has only 700
    // bytes. The caller is not told.
    if (static_cast<std::size_t>(record.u16Offset) + record.u16Length > eeprom.size()) return;
    writeAll(Tavo_Factory_Mode::strTmpEEPROMFolder + keyFileName(record.strDstPath),
             eeprom.data() + record.u16Offset, record.u16Length);
}

}  // namespace

Tavo_Factory_Mode& defaultFactoryMode() {
    static Tavo_Factory_Mode instance;
    return instance;
}

FactoryModeState& factoryMode() {
    static FactoryModeState state;
    return state;
}

// Moves the paths but not the files, and holds until the next reset puts the default folder back.
void placeFactoryFilesUnder(const std::string& folder) { placeFiles(folder); }

}  // namespace hostsim

using hostsim::Journal;

// These strings have to stay above factoryFilesPlaced: statics of one file are initialised in
// order, and that one assigns to them.
std::string Tavo_Factory_Mode::HDCP_DST_PATH;
std::string Tavo_Factory_Mode::HDCP2_DST_PATH;
std::string Tavo_Factory_Mode::CI_PLUS_PROD_DST_PATH;
std::string Tavo_Factory_Mode::WIDEVINE_DST_PATH;
std::string Tavo_Factory_Mode::TMP_ESN_ULPK_MAC;
std::string Tavo_Factory_Mode::PRODUCTION_ID_DST_PATH;
std::string Tavo_Factory_Mode::CI_PLUS_PROD_SRC_PATH;
std::string Tavo_Factory_Mode::strTmpEEPROMFolder;
std::string Tavo_Factory_Mode::MAC_DST_PATH;
std::string Tavo_Factory_Mode::ATV_CHANNEL_AIR_PATH;
std::string Tavo_Factory_Mode::ATV_CHANNEL_CABLE_PATH;
std::string Tavo_Factory_Mode::DTV_CHANNEL_PATH;

const Tavo_Factory_Mode::ST_PANEL_FILE_INFO Tavo_Factory_Mode::PANEL_FILE_INFOS[6] = {
    {0, "PanelData:m_pPQFile", "pq/Main.bin"},
    {1, "PanelData:m_pColorMatrixFile", "pq/ColorMatrix.bin"},
    {2, "PanelData:m_pBacklightFile", "backlight/Backlight.ini"},
    {0, "Gamma:m_pGammaFolder", "gamma/"},
    {3, "Gamma:m_pGammaTable0", "gamma/"},
    {4, "Gamma:m_pGammaTable1", "gamma/"},
};

const Tavo_Factory_Mode::ST_HDR_3DLUT_INFO Tavo_Factory_Mode::HDR_3DLUT_INFOS[3] = {
    {0, "3DLUT:m_pSdrLutFile", "3dlut/SDR.bin"},
    {1, "3DLUT:m_pHdr10LutFile", "3dlut/HDR10.bin"},
    {2, "3DLUT:m_pHlgLutFile", "3dlut/HLG.bin"},
};

namespace {

// The path statics start in the start state's layout.
[[maybe_unused]] const bool factoryFilesPlaced = [] {
    // Runs at program start, so the paths are set even when no test has reset the world yet.
    hostsim::resetFactoryMode();
    return true;
}();

}  // namespace

Tavo_Factory_Mode::Tavo_Factory_Mode() = default;
Tavo_Factory_Mode::~Tavo_Factory_Mode() = default;

// No key is really upgraded: the scripted result decides which text gets the category's number.
// Texts are appended, so successes for 2 and 5 in turn add "KEY2 KEY5 " to result.first.
unsigned char Tavo_Factory_Mode::UpgradeByKey(EN_KEY_UPGRADE_CATEGORY category, KeyUpgradeResult& result,
                                              unsigned char fromEEPROM) {
    Journal::call("UpgradeByKey", category, fromEEPROM);
    const unsigned char outcome = hostsim::factoryMode().baseUpgradeResult;
    (outcome != 0 ? result.first : result.second) += "KEY" + std::to_string(category) + " ";
    return outcome;
}

// The texts come by value, as the host declares them.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
ST_KEY_EEPROM_INFO Tavo_Factory_Mode::CreateKeyInfoForEEPROM(std::string name, std::string dstPath,
                                                             unsigned char flag) {
    Journal::call("CreateKeyInfoForEEPROM", name, dstPath, flag);
    // Counts each record made since the last reset, also one whose name is unknown, so the numbers
    // show the order of creation.
    const std::uint16_t sequence = ++hostsim::factoryMode().keyRecordsCreated;
    // Offset and length start at 0 and stay so for a name that matches no layout entry exactly.
    // The record is only returned; the caller must put it into m_vKeyInfo.
    ST_KEY_EEPROM_INFO record{0, 0, sequence, name, dstPath, flag};
    for (const auto& place : hostsim::eepromLayout) {
        if (name == place.name) {
            record.u16Offset = place.offset;
            record.u16Length = place.length;
        }
    }
    return record;
}

// The six pointers must all be valid, as each is written. Gains come first, then offsets, each in
// the order red, green, blue.
unsigned char Tavo_Factory_Mode::GetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp,
                                                   std::uint16_t* word0, std::uint16_t* word1,
                                                   std::uint16_t* word2, std::uint16_t* word3,
                                                   std::uint16_t* word4, std::uint16_t* word5,
                                                   HXL_INPUT_SOURCE_TYPE source) {
    Journal::call("GetWBGainOffsetEx", colorTemp, source);
    // Needed although this only reads: asking for a new pair inserts its start words into the
    // shared map.
    const auto lock = hostsim::lockWorld();
    const auto& words = hostsim::whiteBalanceWords(colorTemp, source);
    *word0 = words.u16RedGain;
    *word1 = words.u16GreenGain;
    *word2 = words.u16BlueGain;
    *word3 = words.u16RedOffset;
    *word4 = words.u16GreenOffset;
    *word5 = words.u16BlueOffset;
    return 1;
}

unsigned char Tavo_Factory_Mode::SetWBGainOffsetEx(Tavo_Picture::COLOR_TEMPERATURE colorTemp,
                                                   std::uint16_t word0, std::uint16_t word1,
                                                   std::uint16_t word2, std::uint16_t word3,
                                                   std::uint16_t word4, std::uint16_t word5,
                                                   HXL_INPUT_SOURCE_TYPE source) {
    Journal::call("SetWBGainOffsetEx", colorTemp, word0, word1, word2, word3, word4, word5, source);
    const auto lock = hostsim::lockWorld();
    hostsim::whiteBalanceWords(colorTemp, source) =
        HXL_PQL_COLOR_TEMPEX_DATA{word0, word1, word2, word3, word4, word5};
    // Logged while the lock is still held, so the entry and the new words belong to one step.
    hostsim::ChangeLog::record({hostsim::HostChange::Kind::WhiteBalanceWords, source, colorTemp});
    return 1;
}

unsigned char Tavo_Factory_Mode::ReadKeyEEPROM_FILE() {
    Journal::call("ReadKeyEEPROM_FILE");
    std::size_t records = 0;
    for (const auto& list : m_vKeyInfo) records += list.size();
    // Noted before the file is looked at, so a test can check that the records were filed in time
    // even when there is no key file.
    hostsim::factoryMode().recordsAtEepromRead = records;

    const std::string& path = hostsim::factoryMode().eepromKeyFile;
    // A missing file gives 0 and leaves the export folder untouched.
    if (!std::filesystem::is_regular_file(path)) return 0;
    const std::vector<char> eeprom = hostsim::readAll(path);
    for (const auto& list : m_vKeyInfo) {
        for (const auto& record : list) hostsim::exportToTmp(record, eeprom);
    }
    // Tells only that the key file was there: records that were skipped or could not be written do
    // not change the result.
    return 1;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the host's signature
std::string Tavo_Factory_Mode::GetKeyFileName(std::string dstPath) {
    Journal::call("GetKeyFileName", dstPath);
    return hostsim::keyFileName(dstPath);
}

int Tavo_Factory_Mode::SetKeyUpgradeProc(ST_KEY_UPDATE_INFO& info, unsigned char fromEEPROM) {
    Journal::call("SetKeyUpgradeProc", info.strSrcPath, info.strDstPath, info.eCategory, info.strReserved,
                  fromEEPROM);
    const auto scripted = hostsim::factoryMode().keyUpgradeStatus;
    // A scripted status replaces the copy altogether, so the destination stays as it was. Without
    // one the result is that of copyFile(): 0, 1 or 2.
    if (scripted) return *scripted;
    return hostsim::copyFile(info.strSrcPath, info.strDstPath);
}

// Takes pairs of source and destination, journals them as one entry before any copying, such as
// "SetFactoryChannelInit(a>b,c>d)", and gives 1 only if each copy worked. An empty list gives 1.
unsigned char Tavo_Factory_Mode::SetFactoryChannelInit(ChannelCopyList& copyList) {
    std::string pairs;
    for (const auto& [source, destination] : copyList) {
        if (!pairs.empty()) pairs += ',';
        pairs.append(source).append(">").append(destination);
    }
    Journal::record("SetFactoryChannelInit(" + pairs + ")");
    bool copied = true;
    for (const auto& [source, destination] : copyList) {
        // The copy stands left of the &&, so the remaining files are still copied after one has
        // failed.
        copied = hostsim::copyFile(source, destination) == 0 && copied;
    }
    return copied ? 1 : 0;
}

// Unlike the overload with a list, this one touches no file and reports 0 for each language.
unsigned char Tavo_Factory_Mode::SetFactoryChannelInit(EN_CHANNEL_LANGUAGE language) {
    // The plain host has no preset by language of its own.
    Journal::call("SetFactoryChannelInit", language);
    return 0;
}
