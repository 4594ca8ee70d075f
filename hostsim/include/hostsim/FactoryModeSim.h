#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/Tavo_Factory_Mode.h"

namespace hostsim {

// The stand-in's own factory-mode object: what GetTavoFactoryMode hands out at start.
// Its white-balance words live in the database state (DatabaseSim.h).
Tavo_Factory_Mode& defaultFactoryMode();

// State of the stand-in's key and channel services, with real files.
// Start state: the path statics of Tavo_Factory_Mode and the EEPROM key file lie
// under "<TAVO_FS_ROOT>" (layout in FactoryModeSim.cpp), SetKeyUpgradeProc copies,
// the base's UpgradeByKey succeeds.
//
// - CreateKeyInfoForEEPROM gives each known category name its place in the EEPROM
//   key file (offset, length) and numbers the records in order of registration.
// - ReadKeyEEPROM_FILE reads the EEPROM key file and copies each registered record
//   whose flag is set and whose bytes the file holds to strTmpEEPROMFolder +
//   GetKeyFileName(its destination).
// - GetKeyFileName names a key "eeprom_" + the last part of its destination path.
// - SetKeyUpgradeProc copies the source file to the destination: 0 when copied, 1
//   when the source cannot be read, 2 when the destination cannot be written.
// - The base's UpgradeByKey appends "KEY<category> " to the installed or the failed
//   text of the result, after its scripted result.
// - The list overload of SetFactoryChannelInit copies each pair: 1 when every copy was
//   made.
struct FactoryModeState {
    std::string eepromKeyFile;
    // When set, SetKeyUpgradeProc copies nothing and returns this status.
    std::optional<int> keyUpgradeStatus;
    unsigned char baseUpgradeResult = 1;
    // Records in the seven key-info lists of the object, at its last ReadKeyEEPROM_FILE.
    std::optional<std::size_t> recordsAtEepromRead;
    std::uint16_t keyRecordsCreated = 0;
};

FactoryModeState& factoryMode();

// Puts every path static of Tavo_Factory_Mode and the EEPROM key file under folder,
// in the start state's layout. CI_PLUS_PROD_SRC_PATH is relative to the storage
// root and keeps its value. Call it before the customer object is built: its MAC check
// thread reads MAC_DST_PATH.
void placeFactoryFilesUnder(const std::string& folder);

}  // namespace hostsim
