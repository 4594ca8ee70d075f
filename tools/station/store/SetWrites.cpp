/*
 * Turns a run and an ended set's report into INSERT statements and the values to bind to them.
 * Each builder lists its columns in the head and pushes values in the same order; nothing but
 * position links the two, so a column is added to both at the same place. StoreInsert::sql() then
 * writes the placeholders for as many rows as the engine binds at once. The small converters
 * decide what becomes NULL, so that the tables treat a missing value alike.
 */
#include "SetWrites.h"

#include <cmath>

namespace {

// Six values in the order of the array, R, G, B gain then R, G, B offset, which the column lists
// repeat.
void addWords(StoreValues& values, const unsigned (&words)[6]) {
    for (const unsigned word : words) values.emplace_back(SetWrites::whole(word));
}

// level, level_percent, six words, X, Y, Z, x, y, duv.
void addReading(StoreValues& values, const ReadingRow& reading) {
    // The order here is shared by the readings and copy_checks tables, whose heads both name these
    // columns from level to duv.
    values.emplace_back(SetWrites::text(reading.level));
    values.emplace_back(SetWrites::number(reading.levelPercent));
    addWords(values, reading.words);
    for (const double value : {reading.X, reading.Y, reading.Z, reading.x, reading.y, reading.duv})
        values.emplace_back(SetWrites::number(value));
}

// What addReading() appends: 2 for the level, 6 words and 6 figures. It has to change together
// with that function, as copyChecks() pads with it.
constexpr std::size_t readingColumns = 14;

}  // namespace

// Placeholders are numbered straight through the rows: 2 rows of 3 columns give numbers 1 to 3 in
// the first brackets and 4 to 6 in the second, so the values are bound row after row. The width is
// taken from the first row, so all rows must be equally long. With no rows or a count of 0 the
// text is no usable statement, so a caller skips an empty insert.
std::string StoreInsert::sql(std::size_t count, const SqlDialect& dialect) const {
    const std::size_t columns = rows.empty() ? 0 : rows.front().size();
    std::string text = head + " VALUES ";
    std::size_t parameter = 0;
    for (std::size_t row = 0; row < count; ++row) {
        text += row == 0 ? "(" : ", (";
        for (std::size_t column = 0; column < columns; ++column)
            text.append(column == 0 ? "" : ", ").append(dialect.placeholder(++parameter));
        text += ")";
    }
    return text + tail;
}

// Empty text is stored as NULL, which the readers of SetQueries give back as empty text.
StoreValue SetWrites::text(const std::string& value) {
    if (value.empty()) return nullptr;
    return value;
}

// NaN marks a figure that was never measured, and becomes NULL so that it stays out of SQL
// comparisons and averages.
StoreValue SetWrites::number(double value) {
    if (std::isnan(value)) return nullptr;
    return value;
}

// Both an empty optional and one that holds NaN end as NULL, the second through the overload
// above.
StoreValue SetWrites::number(const std::optional<double>& value) {
    return value ? number(*value) : StoreValue(nullptr);
}

// Zero stays 0 here and is not turned into NULL, unlike empty text: a count of none is a known
// value.
StoreValue SetWrites::whole(std::size_t value) { return static_cast<long long>(value); }

// A run whose UUID is already there is passed over without an error, so sending it again changes
// nothing, not even its end time.
StoreInsert SetWrites::run(const RunRecord& run) {
    return {
        "INSERT INTO line_runs (uuid, line, started, ended, station_host, recipe_text, recipe_digest, "
        "tool_version, meter_kind, meter_class, meter_serial)",
        " ON CONFLICT (uuid) DO NOTHING",
        {{text(run.uuid), text(run.line), text(run.started), text(run.ended), text(run.stationHost),
          text(run.recipeText), text(run.recipeDigest), text(run.toolVersion), text(run.meterKind),
          text(run.meterClass), text(run.meterSerial)}}};
}

// One statement serves both a set whose row was made at its start and one the store has not seen,
// such as an imported one. When the row exists and has no end, the update fills it in; when it has
// an end, the WHERE clause stops the update and no row is changed. The progress state and time are
// not among the columns, so an existing row keeps its last ones.
StoreInsert SetWrites::endedSet(const ReportRows& rows) {
    const SetRow& set = rows.set;
    const SetTotals totals = rows.totals();
    const SetProgress outcome = rows.outcome();
    return {
        "INSERT INTO sets (run_uuid, set_id, name, line, serial, port, started, ended, verdict, failure, "
        "mode, "
        "report, temperatures, temperatures_passed, temperature_readings, progress_temperature, "
        "progress_readings, progress_last_duv, failure_kind)",
        " ON CONFLICT (run_uuid, set_id) DO UPDATE SET name = excluded.name, line = excluded.line, serial = "
        "excluded.serial, "
        "port = excluded.port, started = excluded.started, ended = excluded.ended, "
        "verdict = excluded.verdict, failure = excluded.failure, mode = excluded.mode, "
        "report = excluded.report, temperatures = excluded.temperatures, "
        "temperatures_passed = excluded.temperatures_passed, "
        "temperature_readings = excluded.temperature_readings, "
        "progress_temperature = excluded.progress_temperature, "
        "progress_readings = excluded.progress_readings, progress_last_duv = excluded.progress_last_duv, "
        "failure_kind = excluded.failure_kind WHERE sets.ended IS NULL",
        {{text(set.runUuid), text(set.idOrName()), text(set.name), text(set.line), text(set.serial),
          text(set.port), text(set.started), text(set.ended), text(set.verdict), text(set.failure),
          text(rows.mode), text(rows.reportText), whole(totals.temperatures), whole(totals.passed),
          whole(totals.readings), whole(outcome.temperature), whole(outcome.readings),
          number(outcome.lastDuv), text(set.failureKind)}}};
}

// One row for each colour temperature, in the report's order. There is no conflict clause, so
// these rows are meant to be written once, with the set's row that endedSet() completes.
StoreInsert SetWrites::temperatures(const ReportRows& rows) {
    StoreInsert insert{
        "INSERT INTO colour_temperatures (run_uuid, set_id, position, choice, target, target_x, target_y, "
        "gain_tolerance, offset_tolerance, verdict, reason, readings, copy_checks, r_gain, g_gain, b_gain, "
        "r_offset, g_offset, b_offset, gain_x, gain_y, gain_duv, gain_de2000, offset_x, offset_y, "
        "offset_duv, offset_de2000)",
        "",
        {}};
    for (std::size_t position = 0; position < rows.temperatures.size(); ++position) {
        const TemperatureRows& t = rows.temperatures[position];
        const TemperatureRow& row = t.row;
        StoreValues values{text(rows.set.runUuid),
                           text(rows.set.idOrName()),
                           whole(position),
                           whole(row.choice),
                           text(row.target),
                           number(t.targetX),
                           number(t.targetY),
                           number(row.gainTolerance),
                           number(row.offsetTolerance),
                           text(row.verdict),
                           text(t.reason),
                           whole(row.readings),
                           whole(t.copyChecks)};
        addWords(values, row.words);
        // A level that was never read holds NaN in its figures, which number() turns into NULL.
        for (const double value : {row.gain.x, row.gain.y, row.gain.duv, row.gain.de2000, row.offset.x,
                                   row.offset.y, row.offset.duv, row.offset.de2000})
            values.push_back(number(value));
        insert.rows.push_back(std::move(values));
    }
    return insert;
}

// Flattens the paths of all colour temperatures into one list of rows. The sequence starts again
// at 0 for each position: paths of 3 and 2 readings give 5 rows, numbered 0 to 2 under position 0
// and 0 to 1 under position 1. An empty path adds none.
StoreInsert SetWrites::readings(const ReportRows& rows) {
    StoreInsert insert{
        "INSERT INTO readings (run_uuid, set_id, position, sequence, choice, level, level_percent, r_gain, "
        "g_gain, b_gain, r_offset, g_offset, b_offset, tristimulus_x, tristimulus_y, tristimulus_z, x, y, "
        "duv, copy_check)",
        "",
        {}};
    for (std::size_t position = 0; position < rows.temperatures.size(); ++position) {
        const std::vector<ReadingRow>& path = rows.temperatures[position].path;
        for (std::size_t sequence = 0; sequence < path.size(); ++sequence) {
            const ReadingRow& reading = path[sequence];
            StoreValues values{text(rows.set.runUuid), text(rows.set.idOrName()), whole(position),
                               whole(sequence), whole(reading.choice)};
            addReading(values, reading);
            // Stored as 1 or 0, so that the flag needs no boolean type in either engine.
            values.emplace_back(whole(reading.copyCheck ? 1 : 0));
            insert.rows.push_back(std::move(values));
        }
    }
    return insert;
}

// One row for each copy check, numbered through the whole set and not by colour temperature.
StoreInsert SetWrites::copyChecks(const ReportRows& rows) {
    StoreInsert insert{
        "INSERT INTO copy_checks (run_uuid, set_id, sequence, source, choice, verdict, reason, level, "
        "level_percent, r_gain, g_gain, b_gain, r_offset, g_offset, b_offset, tristimulus_x, tristimulus_y, "
        "tristimulus_z, x, y, duv)",
        "",
        {}};
    for (std::size_t sequence = 0; sequence < rows.copies.size(); ++sequence) {
        const CopyCheckRow& check = rows.copies[sequence];
        StoreValues values{text(rows.set.runUuid), text(rows.set.idOrName()), whole(sequence),
                           whole(check.source),    whole(check.choice),       text(check.verdict),
                           text(check.reason)};
        // Either way the row ends with 7 + 14 = 21 values, since sql() gives each row the width of
        // the first and a shorter one would shift the bindings after it.
        if (check.reading) {
            addReading(values, *check.reading);
        } else {
            values.resize(values.size() + readingColumns, nullptr);  // the copy did not finish
        }
        insert.rows.push_back(std::move(values));
    }
    return insert;
}
