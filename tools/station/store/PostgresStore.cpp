#include "PostgresStore.h"

std::unique_ptr<ResultsStore> openPostgresStore(const std::string& /*uri*/) {
    throw StoreError("PostgreSQL support is not in this build");
}
