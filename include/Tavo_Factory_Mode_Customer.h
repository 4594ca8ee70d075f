#pragma once

#include <string>

#include "TavoCustomerExport.h"
#include "host/HxlTiming.h"
#include "host/Tavo_Factory_Mode.h"

// The customer factory-mode service. The host creates it and calls its operations on
// its factory thread. Construction registers the key table with the base, has the
// base read its EEPROM key file and starts the MAC check thread, which runs detached
// and ends by itself.
//
// Thread safety: every member is called on the host's factory thread, one at a time;
// none takes a lock. The MAC check thread shares no data with the object (it uses only
// host services, and the boot environment under the host's Block/UnBlock).
class TAVO_CUSTOMER_API Tavo_Factory_Mode_Customer : public Tavo_Factory_Mode {
public:
    Tavo_Factory_Mode_Customer();
    ~Tavo_Factory_Mode_Customer() override;

    // Category 5 (CI+) installs one credential and deletes its source file: the first
    // matching file on the storage medium in byte order, or the temporary EEPROM
    // folder's copy when fromEEPROM is nonzero. Category 4 does nothing and succeeds;
    // the others go to the base, and succeed whatever it reports. 1 on success.
    unsigned char UpgradeByKey(EN_KEY_UPGRADE_CATEGORY category, KeyUpgradeResult& result,
                               unsigned char fromEEPROM) override;

    // Starts the MAC check thread and returns; the process aborts if it cannot start.
    void RecoveryMacAfterUpgrate();
    // The thread body: puts the stored MAC back when an upgrade left the placeholder
    // 00:00:00:00:00:01 on the interface. Ignores its argument; returns null.
    static void* CheckMacAfterUpgrate(void* unused);

    // The host's current panel setting of a timing, unchanged.
    std::string GetPanelSetting(EN_HXL_TIMING timing);
    // Switches one timing, or with timing 0 the whole panel and its data files, to the
    // named panel. 1 on success; 0 for a name that would leave the panel folder.
    unsigned char SetPanelSetting(EN_HXL_TIMING timing, const std::string& panelName);

    // Has the host copy the factory channel tables from the storage medium; language 0
    // takes the Brazilian variants. The host's result, or 0 without a storage root.
    unsigned char SetFactoryChannelInit(Tavo_Factory_Mode::EN_CHANNEL_LANGUAGE language);
};
