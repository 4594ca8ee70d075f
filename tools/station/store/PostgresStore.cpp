#include "PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

#include "IsoTime.h"
#include "PostgresConnection.h"
#include "ReportRows.h"
#include "StoreSchema.h"

namespace {

using nlohmann::json;
using Param = PostgresConnection::Param;
using Params = PostgresConnection::Params;
using LostConnection = PostgresConnectionLost;

// Numbers as text that reads back the same.
std::string number(double value) {
    char text[32];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return {text, end};
}
std::string number(unsigned value) { return std::to_string(value); }
std::string number(std::size_t value) { return std::to_string(value); }
// An empty text is NULL, as the SQLite engine keeps it.
Param optional(const std::string& text) { return text.empty() ? Param() : Param(text); }

// A shell pattern as an anchored regular expression: * any text, ? one character,
// [...] a class ([!...] its complement), everything else itself.
std::string globRegex(const std::string& glob) {
    std::string regex = "^";
    for (std::size_t i = 0; i < glob.size(); ++i) {
        const char c = glob[i];
        if (c == '*') {
            regex += ".*";
        } else if (c == '?') {
            regex += '.';
        } else if (c == '[' && glob.find(']', i + 1) != std::string::npos) {
            const std::size_t close = glob.find(']', i + 2);
            std::string members = glob.substr(i + 1, close - i - 1);
            if (!members.empty() && members[0] == '!') members[0] = '^';
            regex += '[' + members + ']';
            i = close;
        } else if (static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c))) {
            regex += '\\';
            regex += c;
        } else {
            regex += c;
        }
    }
    return regex + '$';
}

// "$n", appended rather than added ("$" + text trips GCC 12's -Wrestrict at -O3).
std::string placeholder(std::size_t n) {
    std::string text(1, '$');
    text.append(std::to_string(n));
    return text;
}

// The WHERE of a query on sets s, its values bound.
struct SetFilter {
    std::string where = " WHERE TRUE";
    Params params;

    SetFilter(const SetQuery& query, const std::string& abandonedBefore) {
        add(query.since, " AND s.started >= ");
        add(query.until, " AND s.started < ");
        add(query.line, " AND s.line = ");
        if (!query.nameGlob.empty()) add(globRegex(query.nameGlob), " AND s.name ~ ");
        add(query.serial, " AND s.serial = ");
        if (query.verdict == "running") {
            add(abandonedBefore, " AND s.verdict = 'running' AND COALESCE(s.progress_at, s.started) >= ");
        } else if (query.verdict == "abandoned") {
            add(abandonedBefore, " AND s.verdict = 'running' AND COALESCE(s.progress_at, s.started) < ");
        } else if (query.verdict == "pass" || query.verdict == "fail" || query.verdict == "incomplete") {
            add(query.verdict, " AND s.verdict = ");
        } else if (!query.verdict.empty()) {
            throw StoreError("no verdict \"" + query.verdict +
                             "\": pass, fail, incomplete, running or abandoned");
        }
    }
    void add(const std::string& value, const char* clause) {
        if (value.empty()) return;
        params.emplace_back(value);
        where += clause + placeholder(params.size());
    }
    std::string limit(std::size_t count) {
        if (count == 0) return {};
        params.emplace_back(number(count));
        return " LIMIT " + placeholder(params.size());
    }
};

const char* const setColumns =
    "s.run_uuid, s.line, s.name, s.serial, s.port, s.started, s.ended, s.verdict, s.failure, "
    "s.progress_state,"
    " s.progress_temperature, s.progress_readings, s.progress_last_duv, s.progress_at, s.failure_kind";
const char* const newestFirst = " ORDER BY s.started DESC, s.run_uuid DESC, s.name DESC";

Params runParams(const RunRecord& run) {
    return {run.uuid,
            optional(run.line),
            run.started,
            optional(run.ended),
            run.stationHost,
            run.recipeText,
            run.recipeDigest,
            run.toolVersion,
            run.meterKind,
            optional(run.meterClass),
            optional(run.meterSerial)};
}
const char* const insertRun =
    "INSERT INTO line_runs (uuid, line, started, ended, station_host, recipe_text, recipe_digest, "
    "tool_version,"
    " meter_kind, meter_class, meter_serial) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"
    " ON CONFLICT (uuid) DO NOTHING";

void addWords(Params& params, const unsigned (&words)[6]) {
    for (const unsigned word : words) params.emplace_back(number(word));
}
void addReading(Params& params, const ReadingRow& reading) {
    params.insert(params.end(), {reading.level, number(reading.levelPercent)});
    addWords(params, reading.words);
    for (const double value : {reading.X, reading.Y, reading.Z, reading.x, reading.y, reading.duv}) {
        params.emplace_back(number(value));
    }
}

}  // namespace

// One connection's statements: bound parameters, results freed with their rows.
class PostgresStore::Session {
public:
    explicit Session(PostgresConnection& connection) : connection_(connection) {}

    using Result = PostgresConnection::Result;

    Result run(const std::string& sql, const Params& params = {}) { return connection_.run(sql, params); }
    // Rolls back what this connection's open transaction did (nothing when it is gone:
    // the server rolls back on its own).
    void rollback() {
        if (!connection_.live()) return;
        try {
            connection_.run("ROLLBACK");
        } catch (const StoreError&) {
            // The first failure is the one the caller hears of.
        }
    }

    // One INSERT of many rows: head names the table and columns, tail may add RETURNING.
    Result insert(const std::string& head, const std::vector<Params>& rows, const std::string& tail = "") {
        std::string sql = head + " VALUES ";
        Params params;
        for (const auto& row : rows) {
            sql += params.empty() ? "(" : ", (";
            for (std::size_t i = 0; i < row.size(); ++i) {
                params.push_back(row[i]);
                sql += (i == 0 ? "" : ", ") + placeholder(params.size());
            }
            sql += ")";
        }
        return run(sql + tail, params);
    }

    // Every row of sql's result, a batch at a time through a cursor, so that a long
    // result is never held whole; each given to row(result, index).
    void each(const std::string& sql, const Params& params,
              const std::function<void(const Result&, int)>& row) {
        run("DECLARE tavo_rows NO SCROLL CURSOR FOR " + sql, params);
        for (;;) {
            const Result batch = run("FETCH 10000 FROM tavo_rows");
            const int rows = PQntuples(batch.get());
            if (rows == 0) break;
            for (int i = 0; i < rows; ++i) row(batch, i);
        }
        run("CLOSE tavo_rows");
    }

    // The value as the result holds it, valid while the result is.
    static std::string_view view(const Result& result, int row, int column) {
        return {PQgetvalue(result.get(), row, column),
                static_cast<std::size_t>(PQgetlength(result.get(), row, column))};
    }
    static std::string value(const Result& result, int row, int column) {
        return PQgetisnull(result.get(), row, column) ? std::string() : PQgetvalue(result.get(), row, column);
    }
    // NULL (a level never read) is none.
    static double real(const Result& result, int row, int column) {
        return PQgetisnull(result.get(), row, column)
                   ? TemperatureRow::none
                   : std::strtod(PQgetvalue(result.get(), row, column), nullptr);
    }
    static unsigned whole(const Result& result, int row, int column) {
        return PQgetisnull(result.get(), row, column)
                   ? 0u
                   : static_cast<unsigned>(std::strtoul(PQgetvalue(result.get(), row, column), nullptr, 10));
    }

private:
    PostgresConnection& connection_;
};

std::string PostgresStore::withoutPassword(const std::string& uri) {
    std::string out = uri;
    // postgresql://user:password@host... : the user stays.
    const std::size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const std::size_t authority = scheme + 3;
        const std::size_t end = out.find_first_of("/?", authority);
        const std::size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= authority) {
            const std::size_t colon = out.find(':', authority);
            if (colon < at) out.erase(colon, at - colon);
        }
    }
    // ...?password=...&... : the parameter goes.
    const std::size_t query = out.find('?');
    if (query == std::string::npos) return out;
    std::string kept;
    std::size_t start = query + 1;
    while (start <= out.size()) {
        std::size_t end = out.find('&', start);
        if (end == std::string::npos) end = out.size();
        const std::string parameter = out.substr(start, end - start);
        if (parameter.rfind("password=", 0) != 0 && !parameter.empty())
            kept += (kept.empty() ? "" : "&") + parameter;
        start = end + 1;
    }
    return out.substr(0, query) + (kept.empty() ? "" : "?" + kept);
}

PostgresStore::PostgresStore(const std::string& uri, PostgresDeadlines deadlines)
    : place_("PostgreSQL " + withoutPassword(uri)), connection_(uri, place_, deadlines) {
    if (withoutPassword(uri) != uri) {
        throw StoreError(
            place_ +
            ": the URI holds a password; give it in a password file (PGPASSFILE) or PGPASSWORD instead");
    }
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (options == nullptr) {
        std::string reason = error != nullptr ? error : "out of memory";
        PQfreemem(error);
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        throw StoreError(place_ + ": " + reason);
    }
    PQconninfoFree(options);
    connection_.open();
}

PostgresStore::~PostgresStore() = default;

std::string PostgresStore::describe() const { return place_; }

template <typename Work>
auto PostgresStore::inTransaction(Work&& work) {
    const std::lock_guard lock(mutex_);
    for (int tries = 0;; ++tries) {
        if (!connection_.live()) connection_.open();
        Session session(connection_);
        try {
            session.run("BEGIN");
            auto result = work(session);
            session.run("COMMIT");
            return result;
        } catch (const LostConnection&) {
            if (tries > 0) throw;
        } catch (const StoreError&) {
            session.rollback();
            throw;
        } catch (const std::exception& error) {
            session.rollback();
            throw StoreError(place_ + ": " + error.what());
        }
    }
}

int PostgresStore::versionIn(Session& session) {
    const auto table = session.run("SELECT to_regclass('schema_version') IS NOT NULL");
    if (Session::value(table, 0, 0) != "t") return 0;
    const auto version = session.run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    return static_cast<int>(Session::whole(version, 0, 0));
}

void PostgresStore::refuseNewer(int version) const {
    if (version > schemaVersion) {
        throw StoreError(place_ + ": holds results of schema version " + std::to_string(version) +
                         ", newer than this tavo-station knows (" + std::to_string(schemaVersion) +
                         "): use the tavo-station that wrote it, or a newer one");
    }
}

// Every call but storedVersion and migrate: on a store of this tool's version only.
void PostgresStore::requireCurrent(Session& session) {
    const int held = versionIn(session);
    refuseNewer(held);
    if (held == 0)
        throw StoreError(place_ + ": holds no results tables yet: `tavo-station db init` makes them");
    if (held < schemaVersion) {
        throw StoreError(place_ + ": holds results of schema version " + std::to_string(held) +
                         ": `tavo-station db migrate` brings it to version " + std::to_string(schemaVersion));
    }
}

int PostgresStore::storedVersion() {
    return inTransaction([&](Session& session) { return versionIn(session); });
}

void PostgresStore::migrate() {
    inTransaction([&](Session& session) {
        // Two station PCs starting at once: one migrates, the other then finds it done.
        session.run("SELECT pg_advisory_xact_lock(7346176)");
        const int held = versionIn(session);
        refuseNewer(held);
        if (held == schemaVersion) return 0;
        session.run(StoreSchema::versionTable());
        for (int version = held + 1; version <= schemaVersion; ++version) {
            for (const auto& statement : StoreSchema::migration(version)) session.run(statement);
            session.run("INSERT INTO schema_version (version, applied) VALUES ($1, $2)",
                        {std::to_string(version), IsoTime::now()});
        }
        return 0;
    });
}

void PostgresStore::beginRun(const RunRecord& run) {
    inTransaction([&](Session& session) {
        requireCurrent(session);
        session.run(insertRun, runParams(run));
        return 0;
    });
}

void PostgresStore::endRun(const std::string& uuid, const std::string& ended) {
    inTransaction([&](Session& session) {
        requireCurrent(session);
        const auto updated = session.run("UPDATE line_runs SET ended = $1 WHERE uuid = $2", {ended, uuid});
        if (std::string(PQcmdTuples(updated.get())) == "0") throw StoreError(place_ + ": no run " + uuid);
        return 0;
    });
}

void PostgresStore::beginSet(const SetRow& set) {
    inTransaction([&](Session& session) {
        requireCurrent(session);
        const auto run = session.run("SELECT line FROM line_runs WHERE uuid = $1", {set.runUuid});
        if (PQntuples(run.get()) == 0)
            throw StoreError(place_ + ": no run " + set.runUuid + " for set " + set.name);
        const std::string line = PQgetisnull(run.get(), 0, 0) ? set.line : Session::value(run, 0, 0);
        session.run(
            "INSERT INTO sets (run_uuid, name, line, serial, port, started, verdict)"
            " VALUES ($1, $2, $3, $4, $5, $6, 'running')",
            {set.runUuid, set.name, optional(line), optional(set.serial), optional(set.port), set.started});
        return 0;
    });
}

void PostgresStore::progress(const std::string& runUuid, const std::string& name,
                             const SetProgress& progress) {
    inTransaction([&](Session& session) {
        requireCurrent(session);
        const auto updated = session.run(
            "UPDATE sets SET progress_state = $1, progress_temperature = $2, progress_readings = $3,"
            " progress_last_duv = $4, progress_at = $5 WHERE run_uuid = $6 AND name = $7 AND ended IS NULL",
            {progress.state, number(progress.temperature), number(progress.readings),
             progress.lastDuv ? Param(number(*progress.lastDuv)) : Param(), progress.at, runUuid, name});
        if (std::string(PQcmdTuples(updated.get())) != "0") return 0;
        const auto known =
            session.run("SELECT 1 FROM sets WHERE run_uuid = $1 AND name = $2", {runUuid, name});
        if (PQntuples(known.get()) == 0) throw StoreError(place_ + ": no set " + name + " in run " + runUuid);
        return 0;
    });
}

bool PostgresStore::finishSet(const json& report) {
    const ReportRows rows(report);
    const SetRow& set = rows.set;
    const SetTotals totals = rows.totals();
    const SetProgress outcome = rows.outcome();
    return inTransaction([&](Session& session) {
        requireCurrent(session);
        session.run(insertRun, runParams(rows.run));
        // The row lock: a second station finishing the same set waits here, then finds it
        // ended, updates nothing and writes nothing.
        const auto written = session.run(
            "INSERT INTO sets (run_uuid, name, line, serial, port, started, ended, verdict, failure, mode, "
            "report, temperatures, temperatures_passed, temperature_readings, progress_temperature,"
            " progress_readings, progress_last_duv, failure_kind)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18)"
            " ON CONFLICT (run_uuid, name) DO UPDATE SET line = excluded.line, serial = excluded.serial,"
            " port = excluded.port, started = excluded.started, ended = excluded.ended,"
            " verdict = excluded.verdict, failure = excluded.failure, mode = excluded.mode,"
            " report = excluded.report, temperatures = excluded.temperatures,"
            " temperatures_passed = excluded.temperatures_passed,"
            " temperature_readings = excluded.temperature_readings,"
            " progress_temperature = excluded.progress_temperature,"
            " progress_readings = excluded.progress_readings, progress_last_duv = excluded.progress_last_duv,"
            " failure_kind = excluded.failure_kind"
            " WHERE sets.ended IS NULL RETURNING 1",
            {set.runUuid, set.name, optional(set.line), optional(set.serial), optional(set.port), set.started,
             set.ended, set.verdict, optional(set.failure), optional(rows.mode), rows.reportText,
             number(totals.temperatures), number(totals.passed), number(totals.readings),
             number(outcome.temperature), number(outcome.readings),
             outcome.lastDuv ? Param(number(*outcome.lastDuv)) : Param(), optional(set.failureKind)});
        // Already ended: the run was there too, so nothing has been written.
        if (PQntuples(written.get()) == 0) return false;
        insertTemperatures(session, rows);
        insertCopies(session, rows);
        return true;
    });
}

void PostgresStore::insertTemperatures(Session& session, const ReportRows& rows) {
    if (rows.temperatures.empty()) return;
    std::vector<Params> temperatures;
    std::vector<Params> readings;
    for (std::size_t position = 0; position < rows.temperatures.size(); ++position) {
        const TemperatureRows& t = rows.temperatures[position];
        const TemperatureRow& row = t.row;
        Params params{rows.set.runUuid,
                      rows.set.name,
                      number(position),
                      number(row.choice),
                      row.target,
                      number(t.targetX),
                      number(t.targetY),
                      number(row.gainTolerance),
                      number(row.offsetTolerance),
                      row.verdict,
                      optional(t.reason),
                      number(row.readings),
                      number(t.copyChecks)};
        addWords(params, row.words);
        for (const double value : {row.gain.x, row.gain.y, row.gain.duv, row.gain.de2000, row.offset.x,
                                   row.offset.y, row.offset.duv, row.offset.de2000}) {
            params.push_back(std::isnan(value) ? Param() : Param(number(value)));
        }
        temperatures.push_back(std::move(params));
        for (std::size_t sequence = 0; sequence < t.path.size(); ++sequence) {
            const ReadingRow& reading = t.path[sequence];
            Params step{rows.set.runUuid, rows.set.name, number(position), number(sequence),
                        number(reading.choice)};
            addReading(step, reading);
            step.emplace_back(reading.copyCheck ? "1" : "0");
            readings.push_back(std::move(step));
        }
    }
    session.insert(
        "INSERT INTO colour_temperatures (run_uuid, set_name, position, choice, target, target_x, target_y,"
        " gain_tolerance, offset_tolerance, verdict, reason, readings, copy_checks, r_gain, g_gain, b_gain,"
        " r_offset, g_offset, b_offset, gain_x, gain_y, gain_duv, gain_de2000, offset_x, offset_y, "
        "offset_duv,"
        " offset_de2000)",
        temperatures);
    if (readings.empty()) return;
    session.insert(
        "INSERT INTO readings (run_uuid, set_name, position, sequence, choice, level, level_percent, r_gain,"
        " g_gain, b_gain, r_offset, g_offset, b_offset, tristimulus_x, tristimulus_y, tristimulus_z, x, y, "
        "duv,"
        " copy_check)",
        readings);
}

void PostgresStore::insertCopies(Session& session, const ReportRows& rows) {
    if (rows.copies.empty()) return;
    std::vector<Params> copies;
    for (std::size_t sequence = 0; sequence < rows.copies.size(); ++sequence) {
        const CopyCheckRow& check = rows.copies[sequence];
        Params params{rows.set.runUuid,     rows.set.name, number(sequence),      number(check.source),
                      number(check.choice), check.verdict, optional(check.reason)};
        if (check.reading) {
            addReading(params, *check.reading);
        } else {
            params.resize(params.size() + 14);  // the reading's columns stay NULL
        }
        copies.push_back(std::move(params));
    }
    session.insert(
        "INSERT INTO copy_checks (run_uuid, set_name, sequence, source, choice, verdict, reason, level,"
        " level_percent, r_gain, g_gain, b_gain, r_offset, g_offset, b_offset, tristimulus_x, tristimulus_y,"
        " tristimulus_z, x, y, duv)",
        copies);
}

std::vector<SetRow> PostgresStore::sets(const SetQuery& query) {
    const std::string abandonedBefore = ResultsStore::abandonedBefore();
    SetFilter filter(query, abandonedBefore);
    const std::string sql = std::string("SELECT ") + setColumns + " FROM sets s" + filter.where +
                            newestFirst + filter.limit(query.limit);
    return inTransaction([&](Session& session) {
        requireCurrent(session);
        const auto result = session.run(sql, filter.params);
        std::vector<SetRow> rows;
        for (int i = 0; i < PQntuples(result.get()); ++i) {
            SetRow row;
            row.runUuid = Session::value(result, i, 0);
            row.line = Session::value(result, i, 1);
            row.name = Session::value(result, i, 2);
            row.serial = Session::value(result, i, 3);
            row.port = Session::value(result, i, 4);
            row.started = Session::value(result, i, 5);
            row.ended = Session::value(result, i, 6);
            row.verdict = Session::value(result, i, 7);
            row.failure = Session::value(result, i, 8);
            row.progress.state = Session::value(result, i, 9);
            row.progress.temperature = Session::whole(result, i, 10);
            row.progress.readings = Session::whole(result, i, 11);
            if (!PQgetisnull(result.get(), i, 12)) row.progress.lastDuv = Session::real(result, i, 12);
            row.progress.at = Session::value(result, i, 13);
            row.failureKind = Session::value(result, i, 14);
            const std::string lastHeard = row.progress.at.empty() ? row.started : row.progress.at;
            if (row.verdict == "running" && lastHeard < abandonedBefore) row.verdict = "abandoned";
            rows.push_back(std::move(row));
        }
        return rows;
    });
}

std::vector<TemperatureRow> PostgresStore::temperatures(const SetQuery& query) {
    SetFilter filter(query, ResultsStore::abandonedBefore());
    // A limit counts sets, newest first, with all their colour temperatures.
    const std::string chosen = query.limit > 0 ? "(SELECT * FROM sets s" + filter.where + newestFirst +
                                                     filter.limit(query.limit) + ") s"
                                               : std::string("sets s");
    const std::string where = query.limit > 0 ? std::string() : filter.where;
    const std::string sql =
        "SELECT s.run_uuid, s.line, s.name, s.serial, s.started, s.ended, s.verdict, t.choice, t.target,"
        " t.gain_tolerance, t.offset_tolerance, t.verdict, t.readings, t.r_gain, t.g_gain, t.b_gain, "
        "t.r_offset,"
        " t.g_offset, t.b_offset, t.gain_x, t.gain_y, t.gain_duv, t.gain_de2000, t.offset_x, t.offset_y,"
        " t.offset_duv, t.offset_de2000 FROM " +
        chosen + " JOIN colour_temperatures t ON t.run_uuid = s.run_uuid AND t.set_name = s.name" + where +
        newestFirst + ", t.position";
    return inTransaction([&](Session& session) {
        requireCurrent(session);
        const auto result = session.run(sql, filter.params);
        std::vector<TemperatureRow> rows;
        for (int i = 0; i < PQntuples(result.get()); ++i) {
            TemperatureRow row;
            row.runUuid = Session::value(result, i, 0);
            row.line = Session::value(result, i, 1);
            row.setName = Session::value(result, i, 2);
            row.serial = Session::value(result, i, 3);
            row.setStarted = Session::value(result, i, 4);
            row.setEnded = Session::value(result, i, 5);
            row.setVerdict = Session::value(result, i, 6);
            row.choice = Session::whole(result, i, 7);
            row.target = Session::value(result, i, 8);
            row.gainTolerance = Session::real(result, i, 9);
            row.offsetTolerance = Session::real(result, i, 10);
            row.verdict = Session::value(result, i, 11);
            row.readings = Session::whole(result, i, 12);
            for (int w = 0; w < 6; ++w) row.words[w] = Session::whole(result, i, 13 + w);
            row.gain = {Session::real(result, i, 19), Session::real(result, i, 20),
                        Session::real(result, i, 21), Session::real(result, i, 22)};
            row.offset = {Session::real(result, i, 23), Session::real(result, i, 24),
                          Session::real(result, i, 25), Session::real(result, i, 26)};
            rows.push_back(row);
        }
        return rows;
    });
}

void PostgresStore::summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                                const std::function<void(const TemperatureBrief&)>& eachTemperature) {
    const std::string abandonedBefore = ResultsStore::abandonedBefore();
    const SetFilter filter(query, abandonedBefore);
    const std::string sets =
        "SELECT s.serial, s.started, s.verdict, COALESCE(s.progress_at, s.started), s.temperatures, "
        "s.temperatures_passed, s.temperature_readings, s.failure_kind FROM sets s" +
        filter.where;
    // Every colour temperature belongs to an ended set (its foreign key): with nothing to
    // choose the sets by, the table alone is read.
    const std::string temperatures =
        "SELECT t.choice, t.target, t.gain_tolerance, t.offset_tolerance, t.verdict, t.readings, t.gain_duv,"
        " t.offset_duv FROM colour_temperatures t" +
        (filter.params.empty()
             ? std::string()
             : " JOIN sets s ON s.run_uuid = t.run_uuid AND s.name = t.set_name" + filter.where);
    bool given = false;
    inTransaction([&](Session& session) {
        requireCurrent(session);
        try {
            session.each(sets, filter.params, [&](const Session::Result& rows, int i) {
                given = true;
                const std::string_view verdict = Session::view(rows, i, 2);
                const bool abandoned = verdict == "running" && Session::view(rows, i, 3) < abandonedBefore;
                eachSet({Session::view(rows, i, 0),
                         Session::view(rows, i, 1),
                         abandoned ? std::string_view("abandoned") : verdict,
                         {Session::whole(rows, i, 4), Session::whole(rows, i, 5), Session::whole(rows, i, 6)},
                         Session::view(rows, i, 7)});
            });
            session.each(temperatures, filter.params, [&](const Session::Result& rows, int i) {
                eachTemperature({Session::whole(rows, i, 0), Session::view(rows, i, 1),
                                 Session::real(rows, i, 2), Session::real(rows, i, 3),
                                 Session::view(rows, i, 4), Session::whole(rows, i, 5),
                                 Session::real(rows, i, 6), Session::real(rows, i, 7)});
            });
        } catch (const LostConnection& lost) {
            // Rows already given cannot be taken back: no second try on a new connection.
            if (given) throw StoreError(lost.what());
            throw;
        }
        return 0;
    });
}

std::optional<json> PostgresStore::report(const std::string& runUuid, const std::string& name) {
    return inTransaction([&](Session& session) -> std::optional<json> {
        requireCurrent(session);
        const auto result = session.run(
            "SELECT report FROM sets WHERE run_uuid = $1 AND name = $2 AND ended IS NOT NULL AND report IS "
            "NOT NULL",
            {runUuid, name});
        if (PQntuples(result.get()) == 0) return std::nullopt;
        return json::parse(Session::value(result, 0, 0));
    });
}

std::vector<json> PostgresStore::learnt(const std::string& recipeDigest, std::size_t keep) {
    std::vector<json> sets = inTransaction([&](Session& session) {
        requireCurrent(session);
        const auto result = session.run(
            "SELECT learnt FROM learnt WHERE recipe_digest = $1 "
            "ORDER BY taught DESC, run_uuid DESC, set_name DESC LIMIT $2",
            {recipeDigest, number(keep)});
        std::vector<json> found;
        found.reserve(static_cast<std::size_t>(PQntuples(result.get())));
        for (int row = 0; row < PQntuples(result.get()); ++row)
            found.push_back(json::parse(Session::value(result, row, 0)));
        return found;
    });
    std::reverse(sets.begin(), sets.end());
    return sets;
}

void PostgresStore::teach(const std::string& recipeDigest, const std::string& runUuid,
                          const std::string& name, const json& learnt) {
    inTransaction([&](Session& session) {
        requireCurrent(session);
        session.run(
            "INSERT INTO learnt (recipe_digest, run_uuid, set_name, taught, learnt) "
            "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
            {recipeDigest, runUuid, name, IsoTime::now(), learnt.dump()});
        return 0;
    });
}

std::optional<std::string> PostgresStore::runRecipe(const std::string& runUuid) {
    return inTransaction([&](Session& session) -> std::optional<std::string> {
        requireCurrent(session);
        const auto result = session.run("SELECT recipe_text FROM line_runs WHERE uuid = $1", {runUuid});
        if (PQntuples(result.get()) == 0) return std::nullopt;
        return Session::value(result, 0, 0);
    });
}

std::unique_ptr<ResultsStore> openPostgresStore(const std::string& uri) {
    return std::make_unique<PostgresStore>(uri);
}
