#pragma once

#include <string>

#include "host/HxlTiming.h"

namespace hostsim {

// State of the stand-in system configuration: three real INI files (IniFile.h).
// Start state: "<TAVO_FS_ROOT>/config/sys.ini", ".../customer.ini" and ".../hdr.ini".
// The system INI holds the panel INI of the whole panel under "panel:m_pPanelIni" and
// that of timing t under "panel:m_pPanelIni_<t>".
struct SystemInfoState {
    std::string systemIni;
    std::string customerIni;
    std::string hdrIni;
};

SystemInfoState& systemInfo();

// Puts the three files in folder, as sys.ini, customer.ini and hdr.ini.
void placeIniFilesUnder(const std::string& folder);

// The system INI key that holds a timing's panel INI.
std::string panelIniKey(EN_HXL_TIMING timing);

}  // namespace hostsim
