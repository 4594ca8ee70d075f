/*
 * Turns a query into one call of an aggregate function whose step hands each row to a C++
 * callback. The constructor registers the function on the connection with this object as its user
 * data, run() steps the query to its end, and stepOf() finds the object again through that data.
 * Exceptions must not cross SQLite's C frames, so stepOf() keeps one and run() throws it again.
 */
#include "SqliteRowFeed.h"

#include <limits>

#include "ResultsStore.h"
#include "SqliteStatement.h"

std::string_view SqliteRowFeed::Row::view(int column) const {
    const auto* bytes = sqlite3_value_text(values_[column]);
    if (bytes == nullptr) return {};
    return {reinterpret_cast<const char*>(bytes),
            static_cast<std::size_t>(sqlite3_value_bytes(values_[column]))};
}

long long SqliteRowFeed::Row::integer(int column) const { return sqlite3_value_int64(values_[column]); }

double SqliteRowFeed::Row::number(int column) const {
    return isNull(column) ? std::numeric_limits<double>::quiet_NaN() : sqlite3_value_double(values_[column]);
}

bool SqliteRowFeed::Row::isNull(int column) const {
    return sqlite3_value_type(values_[column]) == SQLITE_NULL;
}

std::string SqliteRowFeed::streamed(const std::string& columns) { return "tavo_feed(" + columns + ")"; }

SqliteRowFeed::SqliteRowFeed(sqlite3* db, int arguments, const Step& step)
    : db_(db), arguments_(arguments), step_(step) {
    if (sqlite3_create_function(db_, "tavo_feed", arguments_, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, nullptr,
                                &SqliteRowFeed::stepOf, &SqliteRowFeed::finalOf) != SQLITE_OK)
        throw StoreError(sqlite3_errmsg(db_));
}

SqliteRowFeed::~SqliteRowFeed() {
    // SQLite knows a function by name, argument count and encoding, so the same count is needed to
    // remove it; left registered, it would point at a destroyed object.
    sqlite3_create_function(db_, "tavo_feed", arguments_, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
}

void SqliteRowFeed::run(const std::string& sql, const std::vector<std::string>& params) {
    SqliteStatement select(db_, sql.c_str());
    select.bind(params);
    try {
        select.run();
    } catch (const StoreError&) {
        // With nothing kept by stepOf(), the failure is SQLite's own and goes on as it is.
        if (error_) std::rethrow_exception(error_);
        throw;
    }
}

void SqliteRowFeed::stepOf(sqlite3_context* context, int, sqlite3_value** values) {
    auto& feed = *static_cast<SqliteRowFeed*>(sqlite3_user_data(context));
    try {
        feed.step_(Row(values));
    } catch (...) {
        feed.error_ = std::current_exception();
        sqlite3_result_error(context, "the reader of the rows stopped", -1);
    }
}
