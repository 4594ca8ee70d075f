/*
 * Gives a test a SQLite file in its own temporary folder and plain SQL on it. Each execute or
 * count makes a temporary Connection that closes at the end of the statement, so the folder is the
 * only state kept between calls, and url() names the same file for the station.
 */
#include <sqlite3.h>

#include <stdexcept>

#include "StorePlace.h"
#include "TempFolder.h"

namespace storetest {

namespace {

// One connection for each call, closed at once, so that none is open while the store
// under test works, nor across a fork.
class Connection {
public:
    explicit Connection(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail();
        // Waits up to ten seconds for another process's lock instead of failing at once.
        sqlite3_busy_timeout(db_, 10000);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void execute(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

    long long count(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail();
        const int result = sqlite3_step(statement);
        // The column must be read before the statement is finalized. A query without a row counts
        // as 0.
        const long long value = result == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        // Checked after the finalize, because SQLite refuses to close a connection that still has
        // an open statement.
        if (result != SQLITE_ROW && result != SQLITE_DONE) fail();
        return value;
    }

private:
    [[noreturn]] void fail() { throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_)); }

    sqlite3* db_ = nullptr;
};

class SqlitePlace : public StorePlace {
public:
    std::string url() const override { return "sqlite:" + path(); }
    void execute(const std::string& sql) override { Connection(path()).execute(sql); }
    long long count(const std::string& sql) override { return Connection(path()).count(sql); }

private:
    std::string path() const { return folder_ / "results.db"; }

    tavotest::TempFolder folder_{"tavo-store"};
};

}  // namespace

std::unique_ptr<StorePlace> sqlitePlace() { return std::make_unique<SqlitePlace>(); }

}  // namespace storetest
