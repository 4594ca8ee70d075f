#pragma once

#include <memory>
#include <string>

#include "ResultsStore.h"

// The results store on a PostgreSQL server, for a plant with many station PCs. uri is
// libpq's connection URI ("postgresql://..." or "postgres://..."); the password comes
// from libpq's environment and files (PGPASSFILE), never from the command line.
// Throws StoreError.
std::unique_ptr<ResultsStore> openPostgresStore(const std::string& uri);
