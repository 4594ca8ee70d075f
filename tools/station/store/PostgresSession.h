#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PostgresConnection.h"
#include "SqlDialect.h"
#include "StoreValue.h"

struct StoreInsert;

// The PostgreSQL engine's statements on one connection: values bound as parameters,
// results freed with their rows, long reads through a cursor, and the engine's dialect
// of the shared statements.
class PostgresSession {
public:
    using Result = PostgresConnection::Result;
    using Params = PostgresConnection::Params;

    // One row of a result, read as SetQueries' readers read a row; valid while the
    // result is.
    class Row {
    public:
        Row(const Result& result, int row) : result_(result), row_(row) {}
        std::string_view view(int column) const;
        long long integer(int column) const;  // 0 for NULL
        double number(int column) const;      // NaN for NULL
        bool isNull(int column) const;

    private:
        const Result& result_;
        int row_;
    };

    // "$n" placeholders, and a shell pattern as an anchored regular expression.
    static const SqlDialect dialect;
    // A value as text that reads back the same; none for NULL.
    static PostgresConnection::Param paramOf(const StoreValue& value);
    static Params paramsOf(const std::vector<std::string>& texts);
    static int rowsOf(const Result& result);
    // How many rows an UPDATE changed.
    static bool changedAny(const Result& result);

    explicit PostgresSession(PostgresConnection& connection) : connection_(connection) {}

    Result run(const std::string& sql, const Params& params = {}) { return connection_.run(sql, params); }
    // Rolls back what this connection's open transaction did (nothing when it is gone:
    // the server rolls back on its own).
    void rollback();
    // Every row of the insert in one statement; tail may add RETURNING.
    Result insert(const StoreInsert& rows, const std::string& tail = "");
    // Every row of sql's result, a batch at a time through a cursor, so that a long
    // result is never held whole; each given to row.
    void each(const std::string& sql, const std::vector<std::string>& params,
              const std::function<void(const Row&)>& row);

private:
    PostgresConnection& connection_;
};
