#pragma once

#include <memory>
#include <string>

namespace storetest {

// A fresh, empty results store of one engine for one test, gone with it: its URL for
// openResultsStore, and a way around the store's interface into its tables, for what
// the interface must not do (a schema version from the future, counting rows).
class StorePlace {
public:
    virtual ~StorePlace() = default;
    virtual std::string url() const = 0;
    virtual void execute(const std::string& sql) = 0;
    // The first column of the first row of a query, as a number.
    virtual long long count(const std::string& sql) = 0;
};

// A file results.db in a temporary folder of its own.
std::unique_ptr<StorePlace> sqlitePlace();

}  // namespace storetest
