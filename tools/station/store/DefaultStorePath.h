#pragma once

#include <string>

// Where a station keeps its results when no --db is given:
// $XDG_DATA_HOME/tavo-station/results.db, or ~/.local/share/tavo-station/results.db
// when XDG_DATA_HOME is unset or empty. The folders are made when missing. Throws
// StoreError when neither XDG_DATA_HOME nor HOME is set, or a folder cannot be made.
std::string defaultStorePath();

// The same as a store URL: "sqlite:" and the path.
std::string defaultStoreUrl();
