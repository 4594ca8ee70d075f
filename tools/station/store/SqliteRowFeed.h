#pragma once

#include <sqlite3.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Hands every row of one query to a callback from inside SQLite's scan: the query is an
// aggregate, tavo_feed(...), whose step is the callback. SQLite then makes no result row
// a row, which is about half of what reading a table through a plain SELECT costs. An
// exception from the callback stops the query and is thrown again once out of SQLite.
class SqliteRowFeed {
public:
    // One row's values, read as SetQueries' readers read a row.
    class Row {
    public:
        explicit Row(sqlite3_value** values) : values_(values) {}
        std::string_view view(int column) const;
        long long integer(int column) const;
        double number(int column) const;  // NaN for NULL
        bool isNull(int column) const;

    private:
        sqlite3_value** values_;
    };
    using Step = std::function<void(const Row&)>;

    // The columns as a statement of the feed selects them.
    static std::string streamed(const std::string& columns);

    SqliteRowFeed(sqlite3* db, int arguments, const Step& step);
    ~SqliteRowFeed();
    SqliteRowFeed(const SqliteRowFeed&) = delete;
    SqliteRowFeed& operator=(const SqliteRowFeed&) = delete;

    // sql calls tavo_feed with the row's columns, bound to params in their order.
    void run(const std::string& sql, const std::vector<std::string>& params);

private:
    static void stepOf(sqlite3_context* context, int, sqlite3_value** values);
    static void finalOf(sqlite3_context*) {}

    sqlite3* db_;
    int arguments_;
    const Step& step_;
    std::exception_ptr error_;
};
