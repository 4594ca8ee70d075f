/*
 * Maps a store URL to the kind of store that serves it, through one constant table whose entries
 * carry plain function pointers. The first entry whose prefix begins the URL wins; its own
 * functions then name the store, check the URL or open it. A URL that no entry matches is still
 * answered, shown through redactedUrl.
 */
#include "StoreSchemes.h"

#include "PostgresStore.h"
#include "RedactedUrl.h"
#include "SqliteStore.h"

namespace {

// The 7 is the length of "sqlite:", so "sqlite:/a/b.db" gives "/a/b.db". The URL must already have
// matched that prefix, as substr throws on a shorter one.
std::string sqlitePlace(const std::string& url) { return "SQLite " + url.substr(7); }
std::string postgresPlace(const std::string& url) { return "PostgreSQL " + redactedUrl(url); }

std::string sqliteProblem(const std::string& url) { return SqliteStore::problemOf(url.substr(7)); }

std::unique_ptr<ResultsStore> openSqlite(const std::string& url, StoreOpening opening) {
    return std::make_unique<SqliteStore>(url.substr(7), opening);
}

// A PostgreSQL database is never made, whatever the opening.
std::unique_ptr<ResultsStore> openPostgres(const std::string& url, StoreOpening) {
    return openPostgresStore(url);
}

constexpr StoreScheme schemes[] = {
    {"sqlite:", "sqlite:PATH", "a SQLite file, in a folder that exists", sqlitePlace, sqliteProblem,
     openSqlite},
    {"postgresql://", "postgresql://...", "a database on a PostgreSQL server: libpq's URI", postgresPlace,
     PostgresStore::problemOf, openPostgres},
    {"postgres://", "postgres://...", "the same", postgresPlace, PostgresStore::problemOf, openPostgres},
};

}  // namespace

std::span<const StoreScheme> StoreSchemes::all() { return schemes; }

const StoreScheme* StoreSchemes::of(const std::string& url) {
    for (const StoreScheme& scheme : all())
        if (url.starts_with(scheme.prefix)) return &scheme;
    return nullptr;
}

std::string StoreSchemes::spellings() {
    std::string text;
    for (std::size_t i = 0; i < all().size(); ++i) {
        // With three entries, the second is preceded by ", " and the third, being last, by " or ".
        if (i > 0) text += i + 1 == all().size() ? " or " : ", ";
        text += all()[i].spelling;
    }
    return text;
}

std::string StoreSchemes::place(const std::string& url) {
    const StoreScheme* scheme = of(url);
    return scheme == nullptr ? redactedUrl(url) : scheme->place(url);
}

std::string StoreSchemes::problem(const std::string& url) {
    const StoreScheme* scheme = of(url);
    if (scheme == nullptr) return "no results store \"" + redactedUrl(url) + "\": " + spellings();
    return scheme->problem(url);
}
