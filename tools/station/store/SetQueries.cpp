/*
 * Builds the SELECT statements that list sets, export their colour temperatures and feed the
 * summary. Each call makes a fresh SetFilter from the same query and cutoff, joins its clause to
 * fixed text, and takes the parameters last, once limit() may have added one. The column lists are
 * tied by position to the read functions in the header.
 */
#include "SetQueries.h"

#include <utility>

#include "SetFilter.h"

namespace {

// readSet() picks these by index from 0: s.verdict is 7, s.progress_at 13, s.set_id 15. A column
// put in anywhere but at the end shifts the indexes after it.
constexpr const char* setColumns =
    "s.run_uuid, s.line, s.name, s.serial, s.port, s.started, s.ended, s.verdict, s.failure, "
    "s.progress_state, s.progress_temperature, s.progress_readings, s.progress_last_duv, s.progress_at, "
    "s.failure_kind, s.set_id";
// readTemperature() takes the six words from 13 to 18, the gain figures from 19 to 22, the offset
// figures from 23 to 26 and the set id from 27.
constexpr const char* temperatureColumns =
    "s.run_uuid, s.line, s.name, s.serial, s.started, s.ended, s.verdict, t.choice, t.target, "
    "t.gain_tolerance, t.offset_tolerance, t.verdict, t.readings, t.r_gain, t.g_gain, t.b_gain, "
    "t.r_offset, t.g_offset, t.b_offset, t.gain_x, t.gain_y, t.gain_duv, t.gain_de2000, t.offset_x, "
    "t.offset_y, t.offset_duv, t.offset_de2000, s.set_id";
// The columns of sets_summarised, so that the summary never reads a set's row.
constexpr const char* summarySetColumns =
    "s.serial, s.started, s.verdict, s.progress_at, s.temperatures, s.temperatures_passed, "
    "s.temperature_readings, s.failure_kind";
constexpr const char* summaryTemperatureColumns =
    "t.choice, t.target, t.gain_tolerance, t.offset_tolerance, t.verdict, t.readings, t.gain_duv, "
    "t.offset_duv";
// The run and set id settle ties between sets started at the same time, so a limit cuts at a
// definite place.
constexpr const char* newestFirst = " ORDER BY s.started DESC, s.run_uuid DESC, s.set_id DESC";
// An inner join: a set with no colour temperatures gives no row.
constexpr const char* temperaturesOfSets =
    " JOIN colour_temperatures t ON t.run_uuid = s.run_uuid AND t.set_id = s.set_id";

}  // namespace

// The cutoff is taken once, so that a set chosen as running by the filter is not read back as
// abandoned by a later clock.
SetQueries::SetQueries(SetQuery query, const SqlDialect& dialect)
    : query_(std::move(query)), dialect_(dialect), abandonedBefore_(ResultsStore::abandonedBefore()) {}

BoundSql SetQueries::sets() const {
    SetFilter filter(query_, abandonedBefore_, dialect_);
    std::string sql = std::string("SELECT ") + setColumns + " FROM sets s" + filter.where() + newestFirst;
    sql += filter.limit(query_.limit);
    return {sql, filter.params()};
}

BoundSql SetQueries::temperatures() const {
    SetFilter filter(query_, abandonedBefore_, dialect_);
    std::string sql = std::string("SELECT ") + temperatureColumns + " FROM ";
    if (query_.limit > 0) {
        // The limit sits inside the subquery so that it counts sets: a limit of 2 on sets of three
        // colour temperatures gives 6 rows, where a limit on the join would give 2.
        sql += "(SELECT * FROM sets s" + filter.where() + newestFirst + filter.limit(query_.limit) + ") s" +
               temperaturesOfSets;
    } else {
        sql += std::string("sets s") + temperaturesOfSets + filter.where();
    }
    // The order is stated again outside, since a join need not keep its subquery's order.
    return {sql + newestFirst + ", t.position", filter.params()};
}

BoundSql SetQueries::summarySets() const {
    const SetFilter filter(query_, abandonedBefore_, dialect_);
    return {"SELECT " + dialect_.streamed(summarySetColumns) + " FROM sets s" + filter.where(),
            filter.params()};
}

BoundSql SetQueries::summaryTemperatures() const {
    const SetFilter filter(query_, abandonedBefore_, dialect_);
    std::string sql =
        "SELECT " + dialect_.streamed(summaryTemperatureColumns) + " FROM colour_temperatures t";
    // Every colour temperature belongs to an ended set (its foreign key): with nothing to
    // choose the sets by, the table alone is read.
    if (!filter.all())
        sql +=
            std::string(" JOIN sets s ON s.run_uuid = t.run_uuid AND s.set_id = t.set_id") + filter.where();
    return {sql, filter.params()};
}
