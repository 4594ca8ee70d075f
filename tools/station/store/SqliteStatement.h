#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StoreValue.h"

// One prepared statement of a connection, its values always bound as parameters (never
// spliced into the text), finalized when it goes. Every failure throws StoreError with
// SQLite's message.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters by their place, from 1; empty text binds NULL, as the store keeps
    // what a record leaves empty.
    SqliteStatement& bind(int index, const std::string& text);
    SqliteStatement& bind(int index, long long number);
    SqliteStatement& bind(int index, double number);
    SqliteStatement& bind(int index, std::optional<double> number);
    SqliteStatement& bindNull(int index);
    // Every parameter, from 1, in the values' order.
    SqliteStatement& bind(const StoreValues& values);
    SqliteStatement& bind(const std::vector<std::string>& texts);

    // The next row: true while there is one.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    // The current row's columns, from 0; NULL reads as empty text or 0.
    std::string text(int column) const;
    // The same text where SQLite keeps it, until the next step.
    std::string_view view(int column) const;
    long long integer(int column) const;
    double number(int column) const;  // NaN for NULL
    bool isNull(int column) const;

    // SQLite's reason for result, or that a stop signal ended its wait for another
    // connection's lock.
    static std::string reasonOf(sqlite3* db, int result);

private:
    void check(int result) const;

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};
