#pragma once

#include <string>

// The store a station uses when no --db is given, the first of these:
//  1. the user's own, $XDG_DATA_HOME/tavo-station/results.db (~/.local/share/... when
//     XDG_DATA_HOME is unset or empty), when that file exists;
//  2. the system-wide store named in /etc/tavo-station/store (the folder is
//     $TAVO_STATION_CONFIG_DIR when that is set), when that file exists: its first
//     line that is neither empty nor a "#" comment is the store's URL;
//  3. the user's own again, its folders made when missing.
// So a factory PC's services and an operator without a store of their own share the
// plant's store, and a developer's store stays their own. Throws StoreError when the
// system file names no store or one the station cannot use, when neither
// XDG_DATA_HOME nor HOME is set at step 3, or when a folder cannot be made.
std::string defaultStoreUrl();

// The SQLite file of defaultStoreUrl(); empty when the default store is no SQLite file.
std::string defaultStorePath();
