/*
 * Adds CI+ credential upgrades, MAC recovery, panel switching and channel presets to the factory
 * mode. Construction registers the EEPROM key categories, runs ReadKeyEEPROM_FILE and then starts
 * a detached thread that restores the stored MAC address while the device still reports the
 * placeholder. CI+ upgrades are handled here and use up their source file; other categories go to
 * the base class. Panel switching remounts /config and then updates the INI settings, and channel
 * presets are only listed here, the copying being left to the factory-mode service.
 */
#include "Tavo_Factory_Mode_Customer.h"

#include <glob.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "AssertFail.h"
#include "BrowsePath.h"
#include "TavoBuildConfig.h"
#include "host/IEnvManager.h"
#include "host/SystemCmd.h"
#include "host/SystemInfo.h"
#include "host/Tavo_Control.h"
#include "host/Tavo_Network_Control.h"

namespace {

constexpr const char* sourcePath = "./src/Tavo_Factory_Mode_Customer";

// Keeps the address of the path string, not its text, so the table does not depend on the base's
// static strings being constructed before it.
struct KeyTableRow {
    const char* name;
    const std::string* destination;
    unsigned char flag;
    Tavo_Factory_Mode::EN_KEY_UPGRADE_CATEGORY list;
};

// The categories the base's EEPROM key handling works with, in registration order.
// "ENS" is the host's spelling of the category name.
const KeyTableRow keyTable[] = {
    {"HDCP", &Tavo_Factory_Mode::HDCP_DST_PATH, 0, Tavo_Factory_Mode::EN_KEY_UPGRADE_HDCP},
    {"WIDI_HDCP", &Tavo_Factory_Mode::HDCP2_DST_PATH, 1, Tavo_Factory_Mode::EN_KEY_UPGRADE_WIDI_HDCP},
    {"CIPLUS", &Tavo_Factory_Mode::CI_PLUS_PROD_DST_PATH, 1, Tavo_Factory_Mode::EN_KEY_UPGRADE_CIPLUS},
    {"WIDEVINE_KEYBOX", &Tavo_Factory_Mode::WIDEVINE_DST_PATH, 1,
     Tavo_Factory_Mode::EN_KEY_UPGRADE_WIDEVINE_KEYBOX},
    {"ENS_ULPK_MAC", &Tavo_Factory_Mode::TMP_ESN_ULPK_MAC, 1, Tavo_Factory_Mode::EN_KEY_UPGRADE_ESN_ULPK_MAC},
    {"PRODUCTION_ID", &Tavo_Factory_Mode::PRODUCTION_ID_DST_PATH, 1,
     Tavo_Factory_Mode::EN_KEY_UPGRADE_PRODUCTION_ID},
};

// Counts the terminating NUL, so a path built in such a buffer keeps at most 255 characters.
constexpr int pathBufferSize = 256;
// The trailing space separates the names, which are appended to a running result string.
constexpr const char* ciPlusName = "CI+ ";

// ---- key upgrade ----

// The storage root is a mount path, not a pattern: only CI_PLUS_PROD_SRC_PATH may match.
std::string escapeGlob(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // For example "/mnt/a[1]" becomes "/mnt/a\[1\]", which glob then matches literally.
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Picks the smallest match in byte order, so the choice does not depend on how the directory lists
// its files: of "a.bin" and "B.bin" in one folder it is "B.bin", since 0x42 comes before 0x61.
// Returns an empty string when nothing matches.
std::string firstCredentialOnMedium(const std::string& storageRoot) {
    const std::string pattern = escapeGlob(storageRoot) + Tavo_Factory_Mode::CI_PLUS_PROD_SRC_PATH;
    glob_t found{};
    std::vector<std::string> paths;
    // GLOB_NOSORT skips a sort that the minimum search below makes needless. An error or no match
    // leaves the list empty.
    if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
        // The names are copied out because globfree releases the originals.
        paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    }
    ::globfree(&found);
    if (paths.empty()) return {};
    // std::string compares as unsigned bytes, whatever the locale's collation.
    return *std::min_element(paths.begin(), paths.end());
}

// Cuts the result without notice: 200 and 100 characters joined lose the last 45.
std::string joinCut(const std::string& first, const std::string& second) {
    char joined[pathBufferSize];
    std::snprintf(joined, sizeof joined, "%s%s", first.c_str(), second.c_str());
    return joined;
}

// ---- MAC recovery ----

constexpr int macAttempts = 20;
// Only a device that reports exactly this address gets the stored one.
constexpr unsigned char placeholderMac[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

// Ties UnBlock to the end of the scope and cannot be copied, so each Block is matched by one
// UnBlock.
class EnvBracket {
public:
    explicit EnvBracket(IEnvManager* env) : env_(env) { env_->Block(); }
    ~EnvBracket() { env_->UnBlock(); }
    EnvBracket(const EnvBracket&) = delete;
    EnvBracket& operator=(const EnvBracket&) = delete;

private:
    IEnvManager* env_;
};

// Writes the same text under both names, in upper-case hex: bytes 00 1A 2B 03 04 05 become
// "00:1A:2B:03:04:05".
void storeMacInEnvironment(const unsigned char (&mac)[6]) {
    IEnvManager* env = IEnvManager::Instance();
    // Leaves before the bracket exists, so a missing manager or a failed preparation neither
    // blocks nor writes.
    if (env == nullptr || env->PrepareEnv() == 0) return;
    const EnvBracket bracket(env);
    char text[pathBufferSize];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    env->SetEnvValue("macaddr", text);
    env->SetEnvValue("ethaddr", text);
    // Still inside the bracket, which is released only when the function returns.
    env->SaveEnv();
}

// "done" ends the loop both after a restore and when there is nothing to restore.
enum class Attempt { retryAfterWait, retryNow, done };

// Makes one pass: reads the device's address, and only for the placeholder loads six bytes from
// MAC_DST_PATH, sets them and copies them to the environment.
Attempt recoverMacOnce() {
    tavo_network_mac_s current{};
    if (Tavo_Control_common::GetTavoNetwork()->GetEthMacAddress(&current) != 0)
        return Attempt::retryAfterWait;
    // An address that is already set is never overwritten by the stored one.
    if (std::memcmp(current.mac, placeholderMac, sizeof placeholderMac) != 0) return Attempt::done;

    FILE* file = std::fopen(Tavo_Factory_Mode::MAC_DST_PATH.c_str(), "rb");
    // No stored address means that further attempts could restore nothing, so the loop ends.
    if (file == nullptr) return Attempt::done;
    unsigned char stored[6] = {};
    // A short file leaves the missing trailing bytes at zero.
    [[maybe_unused]] const size_t items = std::fread(stored, sizeof stored, 1, file);
    tavo_network_mac_s address{};
    std::memcpy(address.mac, stored, sizeof stored);
    // The environment is written only after this call succeeds, so a refused address is not saved
    // there.
    if (Tavo_Network_Control::GetInstance()->SetEthMacAddress(address, 1) != 0) {
        std::fclose(file);
        return Attempt::retryNow;
    }
    storeMacInEnvironment(stored);
    std::fclose(file);
    return Attempt::done;
}

// Start-up does not go on without the MAC check.
[[noreturn]] void abortWithoutMacThread(int error, int line) {
    std::printf("[PTHREAD] %s: %d: %s: %s\n", sourcePath, line,
                "pthread_create(&tid,NULL, CheckMacAfterUpgrate,(void*)NULL)", std::strerror(error));
    assertFail(sourcePath, "void Tavo_Factory_Mode_Customer::RecoveryMacAfterUpgrate()", line);
}

// ---- panel switch ----

std::string fsPath(const char* absolute) { return std::string(TAVO_FS_ROOT) + absolute; }

// Keeps the panel INI path inside the panel folder.
bool leavesPanelFolder(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
}

// The per-panel folder whose name occurs in the panel name, else the common "/config/".
std::string panelFolderFor(const std::string& panelName) {
    const std::string customerRoot = fsPath("/Customer/PanelConfig");
    std::vector<std::string> folders;
    if (BrowsePath(customerRoot.c_str(), &folders, IsDir) != 0) {
        for (const std::string& folder : folders) {
            if (panelName.find(folder) == std::string::npos) continue;
            std::string chosen = customerRoot;
            return chosen.append("/").append(folder).append("/");
        }
    }
    return fsPath("/config") + "/";
}

// Builds the panel folder plus the row's path, and for two kinds adds a gamma file: with files
// {"x.bin", "y.bin"}, kind 3 ends in "x.bin" and kind 4 in "y.bin". If the file is absent, the
// value stays a bare path.
std::string customerIniValue(const Tavo_Factory_Mode::ST_PANEL_FILE_INFO& row, const std::string& panelFolder,
                             const std::vector<std::string>& gammaFiles) {
    std::string value = panelFolder + row.pPath;
    if (row.u8Kind == 3 && !gammaFiles.empty()) value += gammaFiles[0];
    if (row.u8Kind == 4 && gammaFiles.size() >= 2) value += gammaFiles[1];
    return value;
}

// The PANEL_FILE_INFOS row whose path is the folder searched for gamma files; reordering that
// table must keep it here.
constexpr int gammaFolderRow = 3;
constexpr unsigned int iniValueSize = 128;

// ---- channel preset ----

struct ChannelRow {
    const char* source;
    const std::string* destination;
};

// Air, cable, digital: the order the host's copy step expects.
const ChannelRow channelRows[] = {
    {"/Channel/atv_cmdb.bin", &Tavo_Factory_Mode::ATV_CHANNEL_AIR_PATH},
    {"/Channel/atv_cmdb_cable.bin", &Tavo_Factory_Mode::ATV_CHANNEL_CABLE_PATH},
    {"/Channel/dtv_cmdb_0.bin", &Tavo_Factory_Mode::DTV_CHANNEL_PATH},
};

}  // namespace

Tavo_Factory_Mode_Customer::Tavo_Factory_Mode_Customer() : Tavo_Factory_Mode() {
    for (const KeyTableRow& row : keyTable) {
        m_vKeyInfo[row.list].push_back(CreateKeyInfoForEEPROM(row.name, *row.destination, row.flag));
    }
    ReadKeyEEPROM_FILE();
    RecoveryMacAfterUpgrate();
}

Tavo_Factory_Mode_Customer::~Tavo_Factory_Mode_Customer() = default;

// Returns 1 for the reserved category and for those passed to the base, whose outcome shows only
// in result. For CI+ it returns 1 and extends result.first on success, or returns 0 and extends
// result.second.
unsigned char Tavo_Factory_Mode_Customer::UpgradeByKey(EN_KEY_UPGRADE_CATEGORY category,
                                                       KeyUpgradeResult& result, unsigned char fromEEPROM) {
    if (category == EN_KEY_UPGRADE_RESERVED) return 1;
    if (category != EN_KEY_UPGRADE_CIPLUS) {
        Tavo_Factory_Mode::UpgradeByKey(category, result, fromEEPROM);
        return 1;
    }

    ST_KEY_UPDATE_INFO request{};
    // From the EEPROM, the source is a file in the temporary folder; otherwise it is the first
    // match on the storage medium, which can be an empty path.
    request.strSrcPath = fromEEPROM != 0 ? joinCut(strTmpEEPROMFolder, GetKeyFileName(CI_PLUS_PROD_DST_PATH))
                                         : firstCredentialOnMedium(m_strStorageRoot);
    request.strDstPath = CI_PLUS_PROD_DST_PATH;
    request.eCategory = EN_KEY_UPGRADE_CIPLUS;
    // Runs before the unlink below, as the credential must still exist while it is installed.
    const int status = SetKeyUpgradeProc(request, fromEEPROM);

    // Each set consumes its credential, installed or not.
    if (!request.strSrcPath.empty()) ::unlink(request.strSrcPath.c_str());
    ::sync();

    if (status == 0) {
        result.first += ciPlusName;
        return 1;
    }
    result.second += ciPlusName;
    return 0;
}

// Returns as soon as the thread exists, so the address may be restored after construction has
// finished.
void Tavo_Factory_Mode_Customer::RecoveryMacAfterUpgrate() {
    pthread_t tid{};
    const int error = ::pthread_create(&tid, nullptr, CheckMacAfterUpgrate, nullptr);
    // pthread_create returns its error number instead of setting errno, so the value is handed on
    // for the message.
    if (error != 0) abortWithoutMacThread(error, __LINE__);
    ::pthread_detach(tid);
}

// Makes at most 20 passes. A refused address uses up a pass without a sleep. It uses no object
// state, so it does not rely on the object that started it.
void* Tavo_Factory_Mode_Customer::CheckMacAfterUpgrate(void* /*unused*/) {
    for (int attempt = 1; attempt <= macAttempts; ++attempt) {
        const Attempt outcome = recoverMacOnce();
        if (outcome == Attempt::done) break;
        // Only a network service that cannot answer yet is waited for.
        if (outcome == Attempt::retryAfterWait)
            std::this_thread::sleep_for(std::chrono::microseconds(TAVO_MAC_RETRY_WAIT_US));
    }
    return nullptr;
}

std::string Tavo_Factory_Mode_Customer::GetPanelSetting(EN_HXL_TIMING timing) {
    return SystemInfo::GetInstance()->QueryPanelSetting(timing);
}

// Timing 0 updates the panel name, the customer INI and possibly the HDR INI; another timing only
// updates its own panel name. Returns 0 for a refused name, a failed remount or, with timing 0, an
// unlisted gamma folder.
unsigned char Tavo_Factory_Mode_Customer::SetPanelSetting(EN_HXL_TIMING timing,
                                                          const std::string& panelName) {
    // Checked ahead of the remount, so names such as "a/b" or ".." change nothing.
    if (leavesPanelFolder(panelName)) {
        std::printf("[Error] Refused panel name \"%s\": it must name a file inside the panel folder\n",
                    panelName.c_str());
        return 0;
    }
    if (SystemCmd("mount -o remount, rw /config") != 0) {
        std::puts("Failed to remount /config");
        return 0;
    }
    std::string panelIni = fsPath("/config/panel") + "/" + panelName + ".ini";
    SystemInfo* info = SystemInfo::GetInstance();
    if (timing != 0) return info->IniUpdatePanelName(timing, panelIni.data());

    const std::string panelFolder = panelFolderFor(panelName);
    const std::string gammaFolder = panelFolder + PANEL_FILE_INFOS[gammaFolderRow].pPath;
    std::vector<std::string> gammaFiles;
    // Done before the first INI update, so a failure here leaves the settings as they were.
    // BrowsePath reports failure as 0.
    if (BrowsePath(gammaFolder.c_str(), &gammaFiles, IsFile) == 0) {
        std::printf("Failed to open gamma bin path \"%s\"\n", gammaFolder.c_str());
        return 0;
    }

    info->IniUpdatePanelName(panelIni.data());
    for (const ST_PANEL_FILE_INFO& row : PANEL_FILE_INFOS) {
        // Local strings give the update call writable buffers apart from the table's text.
        std::string key = row.pKey;
        std::string value = customerIniValue(row, panelFolder, gammaFiles);
        info->IniUpdateCustomerini(key.data(), value.data());
    }
    char hdrIni[iniValueSize] = {};
    // Only the call's result matters: a nonzero return lets the HDR rows be written, and the text
    // read is not used.
    if (info->IniReadValue("hdr:m_pIniFile", iniValueSize, hdrIni) != 0) {
        for (const ST_HDR_3DLUT_INFO& row : HDR_3DLUT_INFOS) {
            std::string key = row.pKey;
            std::string value = panelFolder + row.pPath;
            info->IniUpdateHDRini(key.data(), value.data());
        }
    }
    return 1;
}

// Returns 0 without a storage root; otherwise the result is the service's own.
unsigned char Tavo_Factory_Mode_Customer::SetFactoryChannelInit(
    Tavo_Factory_Mode::EN_CHANNEL_LANGUAGE language) {
    if (m_strStorageRoot.empty()) return 0;
    const char* suffix = language == EN_CHANNEL_LANGUAGE_BRAZIL ? ".Brazil" : "";
    ChannelCopyList copyList;
    for (const ChannelRow& row : channelRows) {
        char source[pathBufferSize];
        // With root "/mnt/usb" and Brazil, the first source is
        // "/mnt/usb/Channel/atv_cmdb.bin.Brazil".
        std::snprintf(source, sizeof source, "%s%s%s", m_strStorageRoot.c_str(), row.source, suffix);
        copyList.emplace_back(source, *row.destination);
    }
    std::printf("\33[32m SetFactoryChannelInit language: %s\33[0m\n", suffix);
    return Tavo_Control_common::GetTavoFactoryMode()->SetFactoryChannelInit(copyList);
}
