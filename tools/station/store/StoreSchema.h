#pragma once

#include <string>
#include <vector>

// The results store's tables, version by version, in SQL that SQLite and PostgreSQL
// both take: natural keys (a set is its run's UUID and its name) rather than an
// engine's own row numbers, text for times (ISO 8601 UTC sorts as text), and NULL for
// what a record leaves empty. Each engine runs a version's statements and records the
// version in schema_version in one transaction.
class StoreSchema {
public:
    // The table of versions; made before anything else, and harmless when it exists.
    static const char* versionTable();
    // The statements that take a store from version - 1 to version (1 up to
    // ResultsStore::schemaVersion).
    static const std::vector<std::string>& migration(int version);
};
