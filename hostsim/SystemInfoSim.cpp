/*
 * SystemInfo calls are served from real INI files whose three paths sit in one shared state. Each
 * query or update first journals its arguments, so a failed one leaves an entry too, then goes
 * through iniRead or iniWrite. Panel settings and general reads use systemIni, while the customer
 * and HDR updates each have their own file. placeIniFilesUnder redirects all three paths until the
 * next reset.
 */
#include "hostsim/SystemInfoSim.h"

#include <algorithm>
#include <cstring>

#include "TavoBuildConfig.h"
#include "host/SystemInfo.h"
#include "hostsim/HostSim.h"
#include "hostsim/IniFile.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

SystemInfoState filesUnder(const std::string& folder) {
    return SystemInfoState{folder + "/sys.ini", folder + "/customer.ini", folder + "/hdr.ini"};
}

SystemInfoState startState() { return filesUnder(std::string(TAVO_FS_ROOT) + "/config"); }

void resetSystemInfo() { systemInfo() = startState(); }

const ResetHook reset(resetSystemInfo);

}  // namespace

SystemInfoState& systemInfo() {
    static SystemInfoState state = startState();
    return state;
}

void placeIniFilesUnder(const std::string& folder) { systemInfo() = filesUnder(folder); }

std::string panelIniKey(EN_HXL_TIMING timing) {
    // Timing 0 has no suffix, while timing 3 gives "panel:m_pPanelIni_3".
    if (timing == 0) return "panel:m_pPanelIni";
    return "panel:m_pPanelIni_" + std::to_string(timing);
}

}  // namespace hostsim

using hostsim::Journal;

SystemInfo::SystemInfo() = default;
SystemInfo::~SystemInfo() = default;

SystemInfo* SystemInfo::GetInstance() {
    static SystemInfo instance;
    return &instance;
}

std::string SystemInfo::QueryPanelSetting(EN_HXL_TIMING timing) {
    Journal::call("QueryPanelSetting", timing);
    // A missing key reads as an empty string, just like a key with no value.
    return hostsim::iniRead(hostsim::systemInfo().systemIni, hostsim::panelIniKey(timing)).value_or("");
}

unsigned char SystemInfo::IniReadValue(const char* key, unsigned int size, char* value) {
    Journal::call("IniReadValue", key, size);
    const auto found = hostsim::iniRead(hostsim::systemInfo().systemIni, key);
    // When the key is missing, the caller's buffer is left untouched.
    if (!found) return 0;
    // With size 0 nothing is written, yet the call still returns 1 for a key that exists; the test
    // also keeps the unsigned size - 1 from wrapping.
    if (size > 0) {
        // A long value is cut to leave room for the terminator: "abcdef" with size 4 copies "abc"
        // and ends at value[3].
        const std::size_t length = std::min<std::size_t>(found->size(), size - 1);
        std::memcpy(value, found->data(), length);
        value[length] = '\0';
    }
    return 1;
}

unsigned char SystemInfo::IniUpdatePanelName(EN_HXL_TIMING timing, char* iniPath) {
    Journal::call("IniUpdatePanelName", timing, iniPath);
    // The path is the value stored under the panel key; the file written is systemIni.
    return hostsim::iniWrite(hostsim::systemInfo().systemIni, hostsim::panelIniKey(timing), iniPath) ? 1 : 0;
}

unsigned char SystemInfo::IniUpdatePanelName(char* iniPath) {
    Journal::call("IniUpdatePanelName", iniPath);
    return hostsim::iniWrite(hostsim::systemInfo().systemIni, hostsim::panelIniKey(E_HXL_TIMING_PANEL),
                             iniPath)
               ? 1
               : 0;
}

unsigned char SystemInfo::IniUpdateCustomerini(char* key, char* value) {
    Journal::call("IniUpdateCustomerini", key, value);
    return hostsim::iniWrite(hostsim::systemInfo().customerIni, key, value) ? 1 : 0;
}

unsigned char SystemInfo::IniUpdateHDRini(char* key, char* value) {
    Journal::call("IniUpdateHDRini", key, value);
    return hostsim::iniWrite(hostsim::systemInfo().hdrIni, key, value) ? 1 : 0;
}
