/*
 * Wraps a prepared statement: the constructor compiles it, the bind overloads fill its parameters,
 * step() moves from row to row and the column readers look at the current one. Result codes that
 * can report a new failure pass through check(), which throws with the connection's message.
 * Before a statement is bound again after a step, reset() has to come first, because SQLite
 * refuses to bind to one still under way.
 */
#include "SqliteStatement.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "ResultsStore.h"
#include "StopSignal.h"

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
    // On failure SQLite leaves statement_ null, so nothing leaks although a throwing constructor
    // runs no destructor.
    check(sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr));
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::bind(int index, const std::string& text) {
    if (text.empty()) return bindNull(index);
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a caller may bind a temporary
    // string and step later.
    check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, long long number) {
    check(sqlite3_bind_int64(statement_, index, number));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double number) {
    // number() turns the NULL back into NaN, so a missing measurement survives the round trip.
    if (std::isnan(number)) return bindNull(index);
    check(sqlite3_bind_double(statement_, index, number));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::optional<double> number) {
    return number ? bind(index, *number) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(statement_, index));
    return *this;
}

SqliteStatement& SqliteStatement::bind(const StoreValues& values) {
    int index = 1;
    for (const StoreValue& value : values) {
        std::visit(
            [&](const auto& given) {
                if constexpr (std::is_same_v<std::decay_t<decltype(given)>, std::nullptr_t>) {
                    bindNull(index);
                } else {
                    bind(index, given);
                }
            },
            value);
        ++index;
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(const std::vector<std::string>& texts) {
    int index = 1;
    for (const std::string& text : texts) bind(index++, text);
    return *this;
}

bool SqliteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    check(result);
    return false;
}

void SqliteStatement::run() {
    while (step()) {
    }
}

void SqliteStatement::reset() {
    // The result is left unread: sqlite3_reset only repeats the last step's error, which step()
    // has already thrown. Resetting keeps the old values, hence the separate clearing.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::text(int column) const { return std::string(view(column)); }

std::string_view SqliteStatement::view(int column) const {
    // The text is asked for before its length, since the call may convert the value and so change
    // its byte count.
    const auto* bytes = sqlite3_column_text(statement_, column);
    if (bytes == nullptr) return {};
    return {reinterpret_cast<const char*>(bytes),
            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

long long SqliteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double SqliteStatement::number(int column) const {
    return isNull(column) ? std::numeric_limits<double>::quiet_NaN()
                          : sqlite3_column_double(statement_, column);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string SqliteStatement::reasonOf(sqlite3* db, int result) {
    // An extended code keeps its primary code in the low byte: SQLITE_BUSY_RECOVERY, 261, masks to
    // 5, SQLITE_BUSY.
    if ((result & 0xff) == SQLITE_BUSY && StopSignal::received() != 0)
        return "stopped by signal " + std::to_string(StopSignal::received()) +
               " while another connection held the store";
    return sqlite3_errmsg(db);
}

void SqliteStatement::check(int result) const {
    if (result != SQLITE_OK) throw StoreError(reasonOf(db_, result));
}
