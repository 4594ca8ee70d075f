#include "SetFilter.h"

#include <utility>

SetFilter::SetFilter(const SetQuery& query, std::string abandonedBefore, const SqlDialect& dialect)
    : dialect_(dialect), abandonedBefore_(std::move(abandonedBefore)) {
    add(query.since, " AND s.started >= ");
    add(query.until, " AND s.started < ");
    add(query.line, " AND s.line = ");
    if (!query.nameGlob.empty())
        add(dialect_.pattern(query.nameGlob), (std::string(" AND s.name") + dialect_.nameMatch).c_str());
    add(query.serial, " AND s.serial = ");
    // A running set's row says "running" until it ends: the abandoned rule, in SQL.
    if (query.verdict == "running") {
        add(abandonedBefore_, " AND s.verdict = 'running' AND COALESCE(s.progress_at, s.started) >= ");
    } else if (query.verdict == "abandoned") {
        add(abandonedBefore_, " AND s.verdict = 'running' AND COALESCE(s.progress_at, s.started) < ");
    } else if (query.verdict == "pass" || query.verdict == "fail" || query.verdict == "incomplete") {
        add(query.verdict, " AND s.verdict = ");
    } else if (!query.verdict.empty()) {
        throw StoreError("no verdict \"" + query.verdict +
                         "\": pass, fail, incomplete, running or abandoned");
    }
}

void SetFilter::add(const std::string& value, const char* clause) {
    if (value.empty()) return;
    params_.push_back(value);
    where_.append(clause).append(dialect_.placeholder(params_.size()));
}

std::string SetFilter::limit(std::size_t count) {
    if (count == 0) return {};
    params_.push_back(std::to_string(count));
    return " LIMIT " + dialect_.placeholder(params_.size());
}
