#pragma once

#include <string>

#include "host/HxlTiming.h"
#include "host/TavoHostExport.h"

// The host's system configuration: the system INI (panel files per timing and the
// platform's own keys), the customer INI and the HDR INI. Keys are written
// "section:key".
class TAVO_HOST_API SystemInfo {
public:
    static SystemInfo* GetInstance();

    SystemInfo();
    virtual ~SystemInfo();

    // The panel INI set for a timing; empty when none is set.
    virtual std::string QueryPanelSetting(EN_HXL_TIMING timing);
    // Copies a system INI value into value (cut to size - 1); nonzero when the key exists.
    virtual unsigned char IniReadValue(const char* key, unsigned int size, char* value);

    // Panel INI of one timing; nonzero when written.
    unsigned char IniUpdatePanelName(EN_HXL_TIMING timing, char* iniPath);
    // Panel INI of the panel as a whole.
    unsigned char IniUpdatePanelName(char* iniPath);
    unsigned char IniUpdateCustomerini(char* key, char* value);
    unsigned char IniUpdateHDRini(char* key, char* value);
};
