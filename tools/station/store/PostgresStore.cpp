/*
 * Keeps runs, sets, reports and learnt data in a PostgreSQL database over one connection shared
 * under a mutex. A call that touches the data hands its SQL as a lambda to inCurrent, which checks
 * the schema version and goes through inTransaction; storedVersion and migrate use inTransaction
 * directly, since they must reach a store of another version. inTransaction begins, commits, rolls
 * back and tries once more on a fresh connection when the old one is lost. A lambda can therefore
 * run twice, even after a COMMIT that reached the server, and has to bear it.
 */
#include "PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "IsoTime.h"
#include "RedactedUrl.h"
#include "ReportRows.h"
#include "SetQueries.h"
#include "SetWrites.h"
#include "StoreSchema.h"
#include "StoreSchemes.h"

namespace {

using nlohmann::json;
using Session = PostgresSession;
using Param = PostgresConnection::Param;
using LostConnection = PostgresConnectionLost;

// An empty text is NULL, as the shared writes keep it.
Param optional(const std::string& text) { return text.empty() ? Param() : Param(text); }

// libpq checks the server a multi-host URI's connection wants only when it connects, so
// that a mistyped one would fail every write of a line: told at once instead.
std::string sessionAttrsProblem(const PQconninfoOption* options) {
    static constexpr std::string_view known[] = {"any",     "read-write", "read-only",
                                                 "primary", "standby",    "prefer-standby"};
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::string_view(option->keyword) != "target_session_attrs" || option->val == nullptr) continue;
        if (std::find(std::begin(known), std::end(known), option->val) == std::end(known))
            return std::string("target_session_attrs \"") + option->val +
                   "\" is none of any, read-write, read-only, primary, standby, prefer-standby";
    }
    return {};
}

}  // namespace

// Checks a URI without connecting; an empty return means no problem was found. A problem's text
// begins with the store's place, not with the URI.
std::string PostgresStore::problemOf(const std::string& uri) {
    const std::string place = StoreSchemes::place(uri);
    if (redactedUrl(uri) != uri)
        return place +
               ": the URI holds a password; give it in a password file (PGPASSFILE) or PGPASSWORD instead";
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (options != nullptr) {
        const std::string problem = sessionAttrsProblem(options);
        PQconninfoFree(options);
        return problem.empty() ? problem : place + ": " + problem;
    }
    std::string reason = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return place + ": " + reason;
}

// connection_ is built from place_, so place_ has to be declared before it in the class. Building
// it connects nothing: the URI is checked first, and open() then makes the connection or throws.
PostgresStore::PostgresStore(const std::string& uri, PostgresDeadlines deadlines)
    : place_(StoreSchemes::place(uri)), connection_(uri, place_, deadlines) {
    const std::string problem = problemOf(uri);
    if (!problem.empty()) throw StoreError(problem);
    connection_.open();
}

PostgresStore::~PostgresStore() = default;

std::string PostgresStore::describe() const { return place_; }

// Runs work between BEGIN and COMMIT and returns its result after the commit. mutex_ is held
// throughout, the second try included, so threads take turns on the connection. Work uses the
// session it is given and must not call store methods that come back here, which would take mutex_
// again.
template <typename Work>
auto PostgresStore::inTransaction(Work&& work) {
    const std::lock_guard lock(mutex_);
    for (int tries = 0;; ++tries) {
        // Outside the try: a failed connect goes straight to the caller and is not tried again.
        if (!connection_.live()) connection_.open();
        Session session(connection_);
        try {
            session.run("BEGIN");
            auto result = work(session);
            session.run("COMMIT");
            return result;
        } catch (const LostConnection&) {
            // LostConnection is a StoreError, so its catch has to come first. The first loss
            // (tries 0) goes round again with a new connection; a second (tries 1) is thrown.
            if (tries > 0) throw;
        } catch (const StoreError&) {
            // Where the connection is still up, the transaction must be closed before the next
            // call sends BEGIN. After a deadline or a stop it is already dropped, and rollback
            // sends nothing.
            session.rollback();
            throw;
        } catch (const std::exception& error) {
            session.rollback();
            // Other errors, such as JSON that does not parse, also reach the caller as StoreError,
            // with the place that the connection's own messages already carry.
            throw StoreError(place_ + ": " + error.what());
        }
    }
}

// On a store of this tool's version only (every call but storedVersion and migrate),
// the work in one transaction.
template <typename Work>
auto PostgresStore::inCurrent(Work&& work) {
    return inTransaction([&](Session& session) {
        // Read in the work's own transaction on each call, so that a migration by another station
        // during a long run is noticed at the next call.
        refuse(refusalToUse(versionIn(session)));
        return work(session);
    });
}

int PostgresStore::versionIn(Session& session) {
    // to_regclass gives NULL for a missing table, where a plain SELECT would fail and abort the
    // transaction. PostgreSQL writes true as t. No table and an empty table both count as version
    // 0.
    const auto table = session.run("SELECT to_regclass('schema_version') IS NOT NULL");
    if (Session::Row(table, 0).view(0) != "t") return 0;
    const auto version = session.run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    return static_cast<int>(Session::Row(version, 0).integer(0));
}

void PostgresStore::refuse(const std::string& refusal) const {
    if (!refusal.empty()) throw StoreError(place_ + ": " + refusal);
}

int PostgresStore::storedVersion() {
    return inTransaction([&](Session& session) { return versionIn(session); });
}

void PostgresStore::migrate() {
    inTransaction([&](Session& session) {
        // Two station PCs starting at once: one migrates, the other then finds it done.
        session.run("SELECT pg_advisory_xact_lock(7346176)");
        // Read after the lock, which lasts until the transaction ends: the second station then
        // sees the version the first one committed.
        const int held = versionIn(session);
        refuse(refusalToMigrate(held));
        if (held == schemaVersion) return 0;
        session.run(StoreSchema::versionTable());
        // From version 1 to 3 this runs migrations 2 and 3 and records both, so that MAX(version)
        // is the version held. PostgreSQL rolls back table changes too: a failure at 3 also undoes
        // 2.
        for (int version = held + 1; version <= schemaVersion; ++version) {
            for (const auto& statement : StoreSchema::migration(version)) session.run(statement);
            session.run("INSERT INTO schema_version (version, applied) VALUES ($1, $2)",
                        {std::to_string(version), IsoTime::now()});
        }
        return 0;
    });
}

void PostgresStore::beginRun(const RunRecord& run) {
    inCurrent([&](Session& session) {
        session.insert(SetWrites::run(run));
        // inTransaction keeps work's result in a variable, which cannot be void; calls with
        // nothing to return give 0.
        return 0;
    });
}

void PostgresStore::endRun(const std::string& uuid, const std::string& ended) {
    inCurrent([&](Session& session) {
        const auto updated = session.run("UPDATE line_runs SET ended = $1 WHERE uuid = $2", {ended, uuid});
        // No row matched, so the store holds no such run. Ending a run twice is no error: the
        // later time replaces the earlier.
        if (!Session::changedAny(updated)) throw StoreError(place_ + ": no run " + uuid);
        return 0;
    });
}

void PostgresStore::beginSet(const SetRow& set) {
    inCurrent([&](Session& session) {
        const auto run = session.run("SELECT line FROM line_runs WHERE uuid = $1", {set.runUuid});
        if (Session::rowsOf(run) == 0)
            throw StoreError(place_ + ": no run " + set.runUuid + " for set " + set.name);
        const Session::Row found(run, 0);
        // The run's own line wins; the set's is used when the run has none.
        const std::string line = found.isNull(0) ? set.line : std::string(found.view(0));
        // A set begun again (its first write's answer lost) is the row already there.
        session.run(
            "INSERT INTO sets (run_uuid, set_id, name, line, serial, port, started, verdict)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING",
            {set.runUuid, set.idOrName(), set.name, optional(line), optional(set.serial), optional(set.port),
             set.started, std::string(SetVerdict::running)});
        return 0;
    });
}

void PostgresStore::progress(const std::string& runUuid, const std::string& setId,
                             const SetProgress& progress) {
    inCurrent([&](Session& session) {
        const auto updated = session.run(
            "UPDATE sets SET progress_state = $1, progress_temperature = $2, progress_readings = $3,"
            " progress_last_duv = $4, progress_at = $5 WHERE run_uuid = $6 AND set_id = $7 AND ended IS NULL",
            {progress.state, std::to_string(progress.temperature), std::to_string(progress.readings),
             Session::paramOf(SetWrites::number(progress.lastDuv)), progress.at, runUuid, setId});
        if (Session::changedAny(updated)) return 0;
        // An ended set's late progress changes nothing; a set never begun is a mistake.
        const auto known =
            session.run("SELECT 1 FROM sets WHERE run_uuid = $1 AND set_id = $2", {runUuid, setId});
        if (Session::rowsOf(known) == 0)
            throw StoreError(place_ + ": no set " + setId + " in run " + runUuid);
        return 0;
    });
}

bool PostgresStore::finishSet(const json& report) {
    // Built once before the transaction, so a second try sends the same rows and taking the report
    // apart does not hold mutex_.
    const ReportRows rows(report);
    return inCurrent([&](Session& session) {
        // A write sent again, its first commit's answer lost with the connection, may be
        // in already: looked up by its run and set id before anything is sent.
        const auto ended =
            session.run("SELECT 1 FROM sets WHERE run_uuid = $1 AND set_id = $2 AND ended IS NOT NULL",
                        {rows.set.runUuid, rows.set.idOrName()});
        // false means the set had ended before this try, which includes a first try whose COMMIT
        // arrived though its answer was lost.
        if (Session::rowsOf(ended) > 0) return false;
        session.insert(SetWrites::run(rows.run));
        // The row lock: a second station finishing the same set waits here, then finds it
        // ended, updates nothing and writes nothing.
        const auto written = session.insert(SetWrites::endedSet(rows), " RETURNING 1");
        // Already ended: the run was there too, so nothing has been written.
        if (Session::rowsOf(written) == 0) return false;
        for (const StoreInsert& below :
             {SetWrites::temperatures(rows), SetWrites::readings(rows), SetWrites::copyChecks(rows)}) {
            // An INSERT with no rows is not valid SQL, so a kind the report has none of is passed
            // over.
            if (!below.rows.empty()) session.insert(below);
        }
        return true;
    });
}

std::vector<SetRow> PostgresStore::sets(const SetQuery& query) {
    const SetQueries queries(query, Session::dialect);
    const BoundSql sets = queries.sets();
    return inCurrent([&](Session& session) {
        const auto result = session.run(sets.sql, Session::paramsOf(sets.params));
        std::vector<SetRow> rows(static_cast<std::size_t>(Session::rowsOf(result)));
        for (std::size_t i = 0; i < rows.size(); ++i)
            queries.readSet(Session::Row(result, static_cast<int>(i)), rows[i]);
        return rows;
    });
}

std::vector<TemperatureRow> PostgresStore::temperatures(const SetQuery& query) {
    const BoundSql temperatures = SetQueries(query, Session::dialect).temperatures();
    return inCurrent([&](Session& session) {
        const auto result = session.run(temperatures.sql, Session::paramsOf(temperatures.params));
        std::vector<TemperatureRow> rows;
        rows.reserve(static_cast<std::size_t>(Session::rowsOf(result)));
        for (int i = 0; i < Session::rowsOf(result); ++i)
            rows.push_back(SetQueries::readTemperature(Session::Row(result, i)));
        return rows;
    });
}

// Gives the sets first, then the temperatures, through cursors, so neither result is held whole.
// The callbacks run inside the transaction with mutex_ held and must not call back into this
// store.
void PostgresStore::summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                                const std::function<void(const TemperatureBrief&)>& eachTemperature) {
    const SetQueries queries(query, Session::dialect);
    const BoundSql sets = queries.summarySets();
    const BoundSql temperatures = queries.summaryTemperatures();
    // Once a set has been given, a loss is thrown as a plain StoreError, which inTransaction does
    // not try again; otherwise the caller would get the first sets twice.
    bool given = false;
    inCurrent([&](Session& session) {
        try {
            session.each(sets.sql, sets.params, [&](const Session::Row& row) {
                given = true;
                eachSet(queries.readSetBrief(row));
            });
            session.each(temperatures.sql, temperatures.params, [&](const Session::Row& row) {
                eachTemperature(SetQueries::readTemperatureBrief(row));
            });
        } catch (const LostConnection& lost) {
            // Rows already given cannot be taken back: no second try on a new connection.
            if (given) throw StoreError(lost.what());
            throw;
        }
        return 0;
    });
}

std::optional<json> PostgresStore::report(const std::string& runUuid, const std::string& setId) {
    return inCurrent([&](Session& session) -> std::optional<json> {
        const auto result = session.run(
            "SELECT report FROM sets WHERE run_uuid = $1 AND set_id = $2 AND ended IS NOT NULL AND report IS "
            "NOT NULL",
            {runUuid, setId});
        // Nothing is returned for an unknown set, for one not yet ended and for one ended without
        // a report.
        if (Session::rowsOf(result) == 0) return std::nullopt;
        return json::parse(Session::Row(result, 0).view(0));
    });
}

std::vector<json> PostgresStore::learnt(const std::string& recipeDigest, std::size_t keep) {
    std::vector<json> sets = inCurrent([&](Session& session) {
        const auto result = session.run(
            "SELECT learnt FROM learnt WHERE recipe_digest = $1 "
            "ORDER BY taught DESC, run_uuid DESC, set_id DESC LIMIT $2",
            {recipeDigest, std::to_string(keep)});
        std::vector<json> found;
        found.reserve(static_cast<std::size_t>(Session::rowsOf(result)));
        for (int row = 0; row < Session::rowsOf(result); ++row)
            found.push_back(json::parse(Session::Row(result, row).view(0)));
        return found;
    });
    // The query takes the newest keep rows, newest first; the caller gets them oldest first. With
    // sets taught at 1 to 5 and keep 3 it reads 5, 4, 3 and returns 3, 4, 5.
    std::reverse(sets.begin(), sets.end());
    return sets;
}

void PostgresStore::teach(const std::string& recipeDigest, const std::string& runUuid,
                          const std::string& setId, const json& learnt) {
    // A row that conflicts with one already there is dropped, so the entry stored first stays,
    // with its time.
    inCurrent([&](Session& session) {
        session.run(
            "INSERT INTO learnt (recipe_digest, run_uuid, set_id, taught, learnt) "
            "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
            {recipeDigest, runUuid, setId, IsoTime::now(), learnt.dump()});
        return 0;
    });
}

std::optional<std::string> PostgresStore::runRecipe(const std::string& runUuid) {
    return inCurrent([&](Session& session) -> std::optional<std::string> {
        const auto result = session.run("SELECT recipe_text FROM line_runs WHERE uuid = $1", {runUuid});
        if (Session::rowsOf(result) == 0) return std::nullopt;
        // A run whose recipe_text is NULL gives an empty text, not nothing: libpq reads NULL as an
        // empty string.
        return std::string(Session::Row(result, 0).view(0));
    });
}

std::unique_ptr<ResultsStore> openPostgresStore(const std::string& uri) {
    return std::make_unique<PostgresStore>(uri);
}
