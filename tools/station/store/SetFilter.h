#pragma once

#include <string>
#include <vector>

#include "ResultsStore.h"
#include "SqlDialect.h"

// A query's WHERE clause on the sets (aliased s), made of fixed pieces in the engine's
// dialect; every value is a parameter, in the order of params(). Running and abandoned
// are told apart by the abandoned rule (ResultsStore::storedVerdict, lastHeardSql) as of
// abandonedBefore. A word that is no SetVerdict throws StoreError.
class SetFilter {
public:
    SetFilter(const SetQuery& query, std::string abandonedBefore, const SqlDialect& dialect);

    const std::string& where() const { return where_; }
    const std::vector<std::string>& params() const { return params_; }
    // Whether it chooses every set.
    bool all() const { return params_.empty(); }
    const std::string& abandonedBefore() const { return abandonedBefore_; }

    // " LIMIT " and a parameter of count, put after the filter's own (nothing for 0).
    std::string limit(std::size_t count);

private:
    void verdict(const std::string& word);
    void add(const std::string& value, const std::string& clause);

    const SqlDialect& dialect_;
    std::string abandonedBefore_;
    std::string where_ = " WHERE 1 = 1";
    std::vector<std::string> params_;
};
