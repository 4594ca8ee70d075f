/*
 * Turns a query into the text of a WHERE clause and the parameters that go with it. The
 * constructor sends its conditions through add() one after another, which drops empty values and
 * numbers the rest, so placeholders follow the order of the calls. limit() carries on the same
 * numbering, so params() has to be read after it.
 */
#include "SetFilter.h"

#include <utility>

#include "SetVerdict.h"

SetFilter::SetFilter(const SetQuery& query, std::string abandonedBefore, const SqlDialect& dialect)
    : dialect_(dialect), abandonedBefore_(std::move(abandonedBefore)) {
    // The start is included and the end is not, so two periods that meet count a set once.
    add(query.since, " AND s.started >= ");
    add(query.until, " AND s.started < ");
    add(query.line, " AND s.line = ");
    if (!query.nameGlob.empty())
        add(dialect_.pattern(query.nameGlob), std::string(" AND s.name") + dialect_.nameMatch);
    add(query.serial, " AND s.serial = ");
    verdict(query.verdict);
}

// A running set's row says running until it ends; whether it reads back as running or
// abandoned is the abandoned rule, in SQL.
void SetFilter::verdict(const std::string& word) {
    if (word.empty()) return;
    if (!SetVerdict::isWord(word)) throw StoreError("no verdict \"" + word + "\": " + SetVerdict::listed());
    const bool running = word == SetVerdict::running;
    if (!running && word != SetVerdict::abandoned) {
        add(word, " AND s.verdict = ");
        return;
    }
    add(std::string(SetVerdict::running), " AND s.verdict = ");
    // A last-heard time equal to the cutoff still counts as running, so no set matches both words.
    add(abandonedBefore_, std::string(" AND ") + ResultsStore::lastHeardSql + (running ? " >= " : " < "));
}

void SetFilter::add(const std::string& value, const std::string& clause) {
    if (value.empty()) return;
    // Pushed first, so that the new size is this value's placeholder number, counted from 1.
    params_.push_back(value);
    where_.append(clause).append(dialect_.placeholder(params_.size()));
}

std::string SetFilter::limit(std::size_t count) {
    if (count == 0) return {};
    params_.push_back(std::to_string(count));
    return " LIMIT " + dialect_.placeholder(params_.size());
}
