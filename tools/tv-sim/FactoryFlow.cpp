/*
 * Puts a simulated set into a known starting state, then drives four factory operations on it and
 * checks them by reading back the files, INI keys and network address they should have changed.
 * The preparation deletes what an earlier run left, so a check cannot pass on old results. Each
 * step prints its outcome and returns whether it held; a failed step does not stop the ones after
 * it, but the flow succeeds only when all four did. Paths carry the build's storage prefix when
 * used and lose it when printed.
 */
#include "FactoryFlow.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "TavoBuildConfig.h"
#include "hostsim/EnvSim.h"
#include "hostsim/IniFile.h"
#include "hostsim/NetworkSim.h"
#include "hostsim/SystemInfoSim.h"

namespace fs = std::filesystem;

namespace {

// Differs from setMac, so the wait in checkMacRecovery cannot be satisfied by the state prepareSet
// leaves.
constexpr hostsim::MacAddress placeholderMac{0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
// The address the factory gave this set (locally administered).
constexpr hostsim::MacAddress setMac{0x02, 0x54, 0x41, 0x56, 0x4F, 0x01};

// The panel the line switches to, the set's per-panel folders (directory order
// decides between several that match, so only one does), and the gamma tables of
// the one that matches.
const std::string panelName = "TV55_UHD_V2";
// The start of panelName without its "_V2". switchPanel requires the INI values to lead into this
// folder, so a switch that picked the other one is reported.
const std::string matchingPanelFolder = "TV55_UHD";
const char* const panelFolders[] = {"TV43_FHD", "TV55_UHD"};
const char* const gammaTables[] = {"gamma_2_2.bin", "gamma_2_4.bin"};

// The MAC check has nothing to wait for on the stand-in's network; this only bounds
// a check that went wrong.
constexpr auto macRecoveryLimit = std::chrono::seconds(10);

// Plain joining, so the argument must begin with a slash: with a root of "/tmp/tv",
// "/config/panel" becomes "/tmp/tv/config/panel". An empty root leaves the path as it is.
std::string fsPath(const std::string& absolute) { return std::string(TAVO_FS_ROOT) + absolute; }

// A path of the set as the set itself names it, without the build's storage prefix.
std::string onSet(const std::string& path) {
    const std::string root = TAVO_FS_ROOT;
    if (!root.empty() && path.compare(0, root.size(), root) == 0) return path.substr(root.size());
    return path;
}

std::string macText(const hostsim::MacAddress& mac) {
    // Six pairs of hex digits and five colons make 17 characters, and the last place holds the
    // terminating zero. setMac gives "02:54:41:56:4F:01".
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// A file that cannot be opened gives no value, while an empty file gives an empty string; the
// checks below rely on telling the two apart.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing here brings out errors of buffered writes, which the stream's destructor would drop
    // without a word.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Returns false so that a step can report and fail in one statement.
bool fail(const std::string& line) {
    say("[Error] " + line);
    return false;
}

// The channel tables the preset copies: medium file (language other than 0) and the
// set's database it feeds.
std::vector<std::pair<std::string, std::string>> channelCopies() {
    // The cleanup and the check in presetChannels both use this list, so a pair added here is both
    // cleared beforehand and verified afterwards.
    return {{"Channel/atv_cmdb.bin", Tavo_Factory_Mode::ATV_CHANNEL_AIR_PATH},
            {"Channel/atv_cmdb_cable.bin", Tavo_Factory_Mode::ATV_CHANNEL_CABLE_PATH},
            {"Channel/dtv_cmdb_0.bin", Tavo_Factory_Mode::DTV_CHANNEL_PATH}};
}

void removeEarlierRun() {
    // Removing a folder or file that does not exist is no error, so the first run on an empty set
    // passes through here too.
    for (const char* folder : {"/Customer/PanelConfig", "/config/panel"}) fs::remove_all(fsPath(folder));
    const auto& ini = hostsim::systemInfo();
    for (const auto& file : {ini.systemIni, ini.customerIni, ini.hdrIni, hostsim::envFile(),
                             Tavo_Factory_Mode::CI_PLUS_PROD_DST_PATH}) {
        fs::remove(file);
    }
    for (const auto& [source, destination] : channelCopies()) fs::remove(destination);
}

void placePanelConfigurations() {
    // switchPanel expects the system INI to point at exactly this file after the switch.
    writeFile(fsPath("/config/panel/" + panelName + ".ini"), "[panel]\nname = " + panelName + "\n");
    for (const char* folder : panelFolders) {
        const fs::path panelFolder = fsPath(std::string("/Customer/PanelConfig/") + folder);
        for (const auto& row : Tavo_Factory_Mode::PANEL_FILE_INFOS) {
            const std::string path = row.pPath;
            // Rows with an empty path, or one ending in a slash, name no file and get no sample.
            if (!path.empty() && path.back() != '/') writeFile(panelFolder / path, "sample panel data\n");
        }
        for (const auto& row : Tavo_Factory_Mode::HDR_3DLUT_INFOS)
            writeFile(panelFolder / row.pPath, "sample LUT\n");
        // Takes the fourth row of the table as the gamma folder by its position, so reordering
        // PANEL_FILE_INFOS would send the sample tables elsewhere.
        const fs::path gammaFolder = panelFolder / Tavo_Factory_Mode::PANEL_FILE_INFOS[3].pPath;
        for (const char* table : gammaTables) writeFile(gammaFolder / table, "sample gamma table\n");
    }
    // The HDR keys are written only on a set whose system configuration names an HDR INI.
    if (!hostsim::iniWrite(hostsim::systemInfo().systemIni, "hdr:m_pIniFile", hostsim::systemInfo().hdrIni)) {
        throw std::runtime_error("cannot write " + hostsim::systemInfo().systemIni);
    }
}

}  // namespace

FactoryFlow::FactoryFlow(std::string medium) : medium_(std::move(medium)) {}

void FactoryFlow::prepareSet() const {
    // Tested before anything is deleted, so a wrong medium path leaves the set as it was.
    if (!fs::is_directory(medium_)) throw std::runtime_error("no storage medium at " + medium_);
    removeEarlierRun();
    // The MAC file gets the six raw bytes of the address, not its text form.
    writeFile(Tavo_Factory_Mode::MAC_DST_PATH, std::string(setMac.begin(), setMac.end()));
    hostsim::setNetworkAddress(placeholderMac);
    // Has to follow removeEarlierRun, which deletes the panel folders and the system INI that this
    // fills again.
    placePanelConfigurations();
    say("set after a software upgrade: interface MAC " + macText(placeholderMac) + ", MAC file " +
        macText(setMac));
}

bool FactoryFlow::run(Tavo_Factory_Mode_Customer& factoryMode) const {
    // Points the customer object at the same folder that mediumFiles and presetChannels read for
    // their checks.
    factoryMode.m_strStorageRoot = medium_;
    say("factory flow on the medium " + medium_);
    int done = 0;
    done += upgradeCiPlusKey(factoryMode) ? 1 : 0;
    done += checkMacRecovery() ? 1 : 0;
    done += switchPanel(factoryMode) ? 1 : 0;
    done += presetChannels(factoryMode) ? 1 : 0;
    say("factory flow: " + std::to_string(done) + " of 4 steps done");
    return done == 4;
}

// The host installs keys through the virtual of its own factory-mode class.
bool FactoryFlow::upgradeCiPlusKey(Tavo_Factory_Mode& factoryMode) const {
    // The key's content has to be kept from before the upgrade, because a successful one removes
    // its file from the medium.
    const auto before = mediumFiles();
    Tavo_Factory_Mode::KeyUpgradeResult result;
    const unsigned char upgraded =
        factoryMode.UpgradeByKey(Tavo_Factory_Mode::EN_KEY_UPGRADE_CIPLUS, result, 0);
    const auto after = mediumFiles();
    std::vector<std::string> removed;
    for (const auto& [file, content] : before) {
        if (after.count(file) == 0) removed.push_back(file);
    }
    // Exactly one file may have gone. With none, removed[0] below would not exist; with two, it
    // would be unclear which one was installed.
    if (upgraded != 1 || result.first != "CI+ " || removed.size() != 1) {
        return fail("CI+ key upgrade: result " + std::to_string(upgraded) + ", installed \"" + result.first +
                    "\", failed \"" + result.second + "\", " + std::to_string(removed.size()) +
                    " files removed from the medium");
    }
    const std::string& destination = Tavo_Factory_Mode::CI_PLUS_PROD_DST_PATH;
    // A missing destination reads as no value, which differs from every string, so it fails here
    // as well.
    if (readFile(destination) != before.at(removed[0])) {
        return fail("CI+ key upgrade: " + onSet(destination) + " does not hold " + removed[0]);
    }
    const std::string folder = fs::path(removed[0]).parent_path().string();
    std::size_t left = 0;
    for (const auto& [file, content] : after) {
        // Counts only files directly in the key's folder; those in folders beneath it have another
        // parent path.
        if (fs::path(file).parent_path() == folder) ++left;
    }
    say("CI+ key: " + removed[0] + " installed at " + onSet(destination) + " and removed from the medium (" +
        std::to_string(left) + " left in " + folder + "/)");
    return true;
}

bool FactoryFlow::checkMacRecovery() const {
    const std::string expected = macText(setMac);
    // The newline is part of the search, so an entry counts only when its value ends right after
    // the address.
    const auto saved = [&] {
        const std::string env = readFile(hostsim::envFile()).value_or("");
        return env.find("macaddr=" + expected + "\n") != std::string::npos &&
               env.find("ethaddr=" + expected + "\n") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + macRecoveryLimit;
    // Waits for both results, since the interface may hold the address before the environment file
    // shows it. It looks again every 10 ms until the limit has passed, on a clock that changes to
    // the system time do not move.
    while (!(hostsim::networkAddress() == setMac && saved())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return fail("MAC recovery: the interface holds " + macText(hostsim::networkAddress()) +
                        (saved() ? "" : " and the boot environment was not saved"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    say("MAC recovery: interface " + macText(placeholderMac) + " -> " + expected +
        ", boot environment macaddr and " + "ethaddr " + expected + ", saved to " +
        onSet(hostsim::envFile()));
    return true;
}

bool FactoryFlow::switchPanel(Tavo_Factory_Mode_Customer& factoryMode) const {
    const unsigned char switched = factoryMode.SetPanelSetting(E_HXL_TIMING_PANEL, panelName);
    const auto& ini = hostsim::systemInfo();
    const std::string panelIni =
        hostsim::iniRead(ini.systemIni, hostsim::panelIniKey(E_HXL_TIMING_PANEL)).value_or("");
    // A result of 1 is not enough: the system INI must also name the panel's own file. A missing
    // key reads as empty and fails.
    if (switched != 1 || panelIni != fsPath("/config/panel/" + panelName + ".ini")) {
        return fail("panel switch to " + panelName + ": result " + std::to_string(switched) +
                    ", panel INI \"" + onSet(panelIni) + "\"");
    }
    say("panel switch to " + panelName + ": panel INI " + onSet(panelIni));
    // The closing slash matters to the prefix comparison below: without it, a path in a folder
    // such as "TV55_UHD_V2" would pass as well.
    const std::string panelFolder = fsPath("/Customer/PanelConfig/" + matchingPanelFolder + "/");
    bool complete = true;
    const auto tell = [&](const char* which, const std::string& file, const char* key) {
        const std::string value = hostsim::iniRead(file, key).value_or("");
        if (value.compare(0, panelFolder.size(), panelFolder) != 0) {
            // fail returns false, and nothing sets complete back to true, so one bad key fails the
            // step while the remaining keys are still checked and printed.
            complete = fail(std::string(which) + " INI " + key + " = \"" + onSet(value) + "\", not in " +
                            onSet(panelFolder));
            return;
        }
        say(std::string("  ") + which + " INI " + key + " = " + onSet(value));
    };
    for (const auto& row : Tavo_Factory_Mode::PANEL_FILE_INFOS) tell("customer", ini.customerIni, row.pKey);
    for (const auto& row : Tavo_Factory_Mode::HDR_3DLUT_INFOS) tell("HDR", ini.hdrIni, row.pKey);
    return complete;
}

bool FactoryFlow::presetChannels(Tavo_Factory_Mode_Customer& factoryMode) const {
    const unsigned char preset =
        factoryMode.SetFactoryChannelInit(Tavo_Factory_Mode::EN_CHANNEL_LANGUAGE_DEFAULT);
    if (preset != 1) return fail("channel preset, default language: result " + std::to_string(preset));
    bool complete = true;
    for (const auto& [source, destination] : channelCopies()) {
        const auto copied = readFile(destination);
        // The test for a missing copy is needed on its own: if source and destination were both
        // missing, two empty values would compare equal and pass.
        if (!copied || copied != readFile((fs::path(medium_) / source).string())) {
            complete =
                fail("channel preset, default language: " + onSet(destination) + " does not hold " + source);
            continue;
        }
        say("channel preset, default language: " + source + " copied to " + onSet(destination));
    }
    return complete;
}

std::map<std::string, std::string> FactoryFlow::mediumFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(medium_)) {
        if (!entry.is_regular_file()) continue;
        // Keys are relative to the medium, so they can be compared between two calls and joined
        // with medium_ again. An unreadable file stays in the map with empty content, so it does
        // not look removed.
        files[fs::relative(entry.path(), medium_).string()] = readFile(entry.path().string()).value_or("");
    }
    return files;
}
