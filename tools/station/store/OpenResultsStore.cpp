#include <string_view>

#include "PostgresStore.h"
#include "ResultsStore.h"
#include "SqliteStore.h"

std::unique_ptr<ResultsStore> openResultsStore(const std::string& url, StoreOpening opening) {
    const std::string_view spelling(url);
    if (spelling.starts_with("sqlite:")) return std::make_unique<SqliteStore>(url.substr(7), opening);
    if (spelling.starts_with("postgresql://") || spelling.starts_with("postgres://"))
        return openPostgresStore(url);
    throw StoreError("no results store \"" + url + "\": sqlite:PATH, postgresql://... or postgres://...");
}
