#pragma once

#include <cstddef>
#include <string>

// How an engine spells what the shared statements (SetFilter, SetQueries, SetWrites)
// leave to it: the rest of their text is SQL that SQLite and PostgreSQL both take.
struct SqlDialect {
    // The nth parameter of a statement (from 1): "?" or "$n".
    std::string (*placeholder)(std::size_t n);
    // A name matched against a shell pattern: the operator (" GLOB ", " ~ ") and the
    // pattern as the operator takes it.
    const char* nameMatch;
    std::string (*pattern)(const std::string& glob);
    // The columns of a read the engine streams, as its SELECT names them.
    std::string (*streamed)(const std::string& columns);
};
