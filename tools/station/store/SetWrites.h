#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ReportRows.h"
#include "SqlDialect.h"
#include "StoreValue.h"

// The rows of one table that an INSERT writes, each row's values in the order of the
// columns that head names.
struct StoreInsert {
    std::string head;  // "INSERT INTO table (columns)"
    std::string tail;  // what follows the values: ON CONFLICT ...
    std::vector<StoreValues> rows;

    // The statement that writes count rows at once, in the dialect's placeholders.
    std::string sql(std::size_t count, const SqlDialect& dialect) const;
};

// What every engine writes of a run and of an ended set's report, the same columns and
// values whatever the engine: the engine only binds them, a row at a time or all at once.
class SetWrites {
public:
    static StoreValue text(const std::string& value);
    static StoreValue number(double value);
    static StoreValue number(const std::optional<double>& value);
    static StoreValue whole(std::size_t value);

    // The run, kept as it was first written.
    static StoreInsert run(const RunRecord& run);
    // The set's row made or completed with its result; a set that has ended is left as
    // it is (a second station's finishing of it, a second import).
    static StoreInsert endedSet(const ReportRows& rows);
    static StoreInsert temperatures(const ReportRows& rows);
    static StoreInsert readings(const ReportRows& rows);
    static StoreInsert copyChecks(const ReportRows& rows);
};
