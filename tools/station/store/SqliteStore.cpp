/*
 * Carries out the store's operations as transactions on one open connection. Public methods hand a
 * body to write() or read(), which check the schema version and then run it inside transaction(),
 * where the mutex, commit, rollback and wrapping of errors live. storedVersion() and migrate() go
 * to transaction() directly, since they must also work on a store of another version. A run's row
 * has to exist before beginSet(), while finishSet() brings the run along itself. Neither a body
 * nor a caller's row callback may start another transaction, as the mutex is not recursive.
 */
#include "SqliteStore.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "IsoTime.h"
#include "ReportRows.h"
#include "SetQueries.h"
#include "SetWrites.h"
#include "SqliteRowFeed.h"
#include "SqliteStatement.h"
#include "SqliteWaits.h"
#include "StoreSchema.h"
#include "StoreSchemes.h"

namespace {

// Without the cast an unsigned argument would be ambiguous between the long long and double
// overloads of bind.
long long whole(unsigned value) { return static_cast<long long>(value); }

// SQLite numbers plain question marks from left to right, so the parameter's number is not needed;
// values must be bound in the order the text names them.
std::string questionMark(std::size_t) { return "?"; }
std::string asGiven(const std::string& glob) { return glob; }

// One statement, bound and run again for each row.
void insert(sqlite3* db, const StoreInsert& rows) {
    if (rows.rows.empty()) return;
    SqliteStatement statement(db, rows.sql(1, SqliteStore::dialect).c_str());
    for (const StoreValues& row : rows.rows) {
        // Needed from the second row on, when the statement has been stepped and would refuse new
        // values; before the first it does nothing.
        statement.reset();
        statement.bind(row).run();
    }
}

bool hasEnded(sqlite3* db, const std::string& runUuid, const std::string& setId) {
    SqliteStatement select(db, "SELECT 1 FROM sets WHERE run_uuid = ? AND set_id = ? AND ended IS NOT NULL");
    select.bind(1, runUuid).bind(2, setId);
    return select.step();
}

}  // namespace

const SqlDialect SqliteStore::dialect{questionMark, " GLOB ", asGiven, SqliteRowFeed::streamed};

std::string SqliteStore::problemOf(const std::string& path) {
    if (path.empty()) return "sqlite: the store needs a file (sqlite:PATH)";
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent path: "results.db" gives an empty folder, which means the
    // current one.
    if (folder.empty()) folder = ".";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return StoreSchemes::place("sqlite:" + path) + ": there is no folder " + folder.string();
    return {};
}

SqliteStore::SqliteStore(const std::string& path, StoreOpening opening) : path_(path) {
    const std::string problem = problemOf(path);
    if (!problem.empty()) throw StoreError(problem);
    const bool make = opening == StoreOpening::MakeMissing;
    std::error_code error;
    if (!make && !std::filesystem::exists(path, error)) throw StoreError(describe() + ": no such store");
    // No mutex of SQLite's own: the store's threads already take turns on the connection.
    const int opened = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | (make ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (opened != SQLITE_OK) {
        // The handle is null only when SQLite could not allocate it; otherwise even a failed open
        // leaves one that holds the message and has to be closed. The destructor will not do it,
        // as the constructor throws.
        const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
        sqlite3_close(db_);
        throw StoreError(describe() + ": " + reason);
    }
    sqlite3_busy_handler(db_, SqliteWaits::forOtherWriter, nullptr);
    // A file this process may only read stays in the journal mode it has; its writes
    // fail on their own, with SQLite's reason.
    const bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
    if ((SqliteWaits::execute(db_, "PRAGMA journal_mode = WAL") != SQLITE_OK && !readOnly) ||
        SqliteWaits::execute(db_, "PRAGMA foreign_keys = ON") != SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        throw StoreError(describe() + ": " + reason);
    }
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

std::string SqliteStore::describe() const { return StoreSchemes::place("sqlite:" + path_); }

int SqliteStore::storedVersion() {
    int version = 0;
    // Not through read(), whose version check would refuse the very stores this has to report on.
    transaction("BEGIN", [&] { version = versionHeld(); });
    return version;
}

void SqliteStore::migrate() {
    // The write lock is taken before the version is read, so of two processes migrating at once
    // the second waits and then finds the work done. All steps share the transaction: if one
    // fails, the file keeps the version it had.
    transaction("BEGIN IMMEDIATE", [&] {
        const int held = versionHeld();
        const std::string refused = refusalToMigrate(held);
        if (!refused.empty()) throw StoreError(refused);
        if (held == schemaVersion) return;
        execute(StoreSchema::versionTable());
        // A store at version 3 runs migrations 4 and 5 and records each; an empty file, held as 0,
        // runs all from 1.
        for (int version = held + 1; version <= schemaVersion; ++version) {
            for (const auto& statement : StoreSchema::migration(version)) execute(statement.c_str());
            SqliteStatement record(db_, "INSERT INTO schema_version (version, applied) VALUES (?, ?)");
            record.bind(1, static_cast<long long>(version)).bind(2, IsoTime::now()).run();
        }
    });
}

void SqliteStore::beginRun(const RunRecord& run) {
    write([&] { insert(db_, SetWrites::run(run)); });
}

void SqliteStore::endRun(const std::string& uuid, const std::string& ended) {
    write([&] {
        SqliteStatement update(db_, "UPDATE line_runs SET ended = ? WHERE uuid = ?");
        update.bind(1, ended).bind(2, uuid).run();
        // An update that matches no row is no error to SQLite, so the count of changed rows is
        // what reveals an unknown run.
        if (sqlite3_changes(db_) == 0) throw StoreError("no run " + uuid);
    });
}

void SqliteStore::beginSet(const SetRow& set) {
    write([&] {
        SqliteStatement run(db_, "SELECT line FROM line_runs WHERE uuid = ?");
        run.bind(1, set.runUuid);
        if (!run.step()) throw StoreError("no run " + set.runUuid + " for set " + set.name);
        // The run's own line wins; the set's is used only where the run has none.
        const std::string line = run.isNull(0) ? set.line : run.text(0);
        // A set begun again (its first write's answer lost) is the row already there.
        SqliteStatement insert(
            db_,
            "INSERT INTO sets (run_uuid, set_id, name, line, serial, port, started, verdict) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        insert.bind(1, set.runUuid)
            .bind(2, set.idOrName())
            .bind(3, set.name)
            .bind(4, line)
            .bind(5, set.serial);
        insert.bind(6, set.port).bind(7, set.started).bind(8, std::string(SetVerdict::running)).run();
    });
}

void SqliteStore::progress(const std::string& runUuid, const std::string& setId,
                           const SetProgress& progress) {
    write([&] {
        SqliteStatement update(db_,
                               "UPDATE sets SET progress_state = ?, progress_temperature = ?, "
                               "progress_readings = ?, progress_last_duv = ?, progress_at = ? "
                               "WHERE run_uuid = ? AND set_id = ? AND ended IS NULL");
        update.bind(1, progress.state).bind(2, whole(progress.temperature)).bind(3, whole(progress.readings));
        update.bind(4, progress.lastDuv).bind(5, progress.at).bind(6, runUuid).bind(7, setId).run();
        // No changed row means either that the set has ended or that it was never begun; the query
        // below tells the two apart.
        if (sqlite3_changes(db_) > 0) return;
        // An ended set's late progress changes nothing; a set never begun is a mistake.
        SqliteStatement known(db_, "SELECT 1 FROM sets WHERE run_uuid = ? AND set_id = ?");
        known.bind(1, runUuid).bind(2, setId);
        if (!known.step()) throw StoreError("no set " + setId + " in run " + runUuid);
    });
}

bool SqliteStore::finishSet(const nlohmann::json& report) {
    // Taken apart before the transaction, so the connection and the write lock are not held
    // meanwhile.
    const ReportRows rows(report);
    bool written = false;
    write([&] {
        // Checked under the write lock, so no other process can end the set between this look and
        // the inserts. A report sent twice leaves the first in place and returns false.
        if (hasEnded(db_, rows.set.runUuid, rows.set.idOrName())) return;
        // Parents go before children, as the foreign keys are checked at each statement: a set
        // refers to its run, temperatures and copy checks to the set, readings to their
        // temperature.
        insert(db_, SetWrites::run(rows.run));
        insert(db_, SetWrites::endedSet(rows));
        insert(db_, SetWrites::temperatures(rows));
        insert(db_, SetWrites::readings(rows));
        insert(db_, SetWrites::copyChecks(rows));
        written = true;
    });
    return written;
}

std::vector<SetRow> SqliteStore::sets(const SetQuery& query) {
    std::vector<SetRow> rows;
    eachSet(query, [&](const SetRow& set) { rows.push_back(set); });
    return rows;
}

void SqliteStore::eachSet(const SetQuery& query, const std::function<void(const SetRow&)>& each) {
    const SetQueries queries(query, dialect);
    const BoundSql sets = queries.sets();
    read([&] {
        SqliteStatement select(db_, sets.sql.c_str());
        select.bind(sets.params);
        // One row object is filled again for each set, so a callback must copy what it wants to
        // keep, as sets() does.
        SetRow set;
        while (select.step()) {
            queries.readSet(select, set);
            each(set);
        }
    });
}

std::vector<TemperatureRow> SqliteStore::temperatures(const SetQuery& query) {
    const BoundSql temperatures = SetQueries(query, dialect).temperatures();
    std::vector<TemperatureRow> rows;
    read([&] {
        SqliteStatement select(db_, temperatures.sql.c_str());
        select.bind(temperatures.params);
        while (select.step()) rows.push_back(SetQueries::readTemperature(select));
    });
    return rows;
}

void SqliteStore::summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                              const std::function<void(const TemperatureBrief&)>& eachTemperature) {
    const SetQueries queries(query, dialect);
    const SqliteRowFeed::Step set = [&](const SqliteRowFeed::Row& row) {
        eachSet(queries.readSetBrief(row));
    };
    const SqliteRowFeed::Step temperature = [&](const SqliteRowFeed::Row& row) {
        eachTemperature(SetQueries::readTemperatureBrief(row));
    };
    const BoundSql sets = queries.summarySets();
    const BoundSql temperatures = queries.summaryTemperatures();
    // Both queries run in one read transaction and so see the same state of the file, even if a
    // set ends between them.
    read([&] {
        // 8 is the argument count tavo_feed is registered with, so both queries must pass it eight
        // columns. Each feed is a temporary that unregisters the function at the end of its line,
        // before the next registers the same name.
        SqliteRowFeed(db_, 8, set).run(sets.sql, sets.params);
        SqliteRowFeed(db_, 8, temperature).run(temperatures.sql, temperatures.params);
    });
}

std::optional<nlohmann::json> SqliteStore::report(const std::string& runUuid, const std::string& setId) {
    std::optional<nlohmann::json> found;
    read([&] {
        SqliteStatement select(
            db_, "SELECT report FROM sets WHERE run_uuid = ? AND set_id = ? AND ended IS NOT NULL");
        select.bind(1, runUuid).bind(2, setId);
        // An unknown set, one still running and one without a report text all give an empty
        // result.
        if (select.step() && !select.isNull(0)) found = nlohmann::json::parse(select.text(0));
    });
    return found;
}

std::vector<nlohmann::json> SqliteStore::learnt(const std::string& recipeDigest, std::size_t keep) {
    std::vector<nlohmann::json> sets;
    read([&] {
        SqliteStatement select(db_,
                               "SELECT learnt FROM learnt WHERE recipe_digest = ? "
                               "ORDER BY taught DESC, run_uuid DESC, set_id DESC LIMIT ?");
        select.bind(1, recipeDigest).bind(2, static_cast<long long>(keep));
        while (select.step()) sets.push_back(nlohmann::json::parse(select.text(0)));
    });
    // The query takes the newest rows so that LIMIT drops the oldest; the caller gets them oldest
    // first. With A, B and C taught in that order and keep 2, it reads C, B and returns B, C.
    std::reverse(sets.begin(), sets.end());
    return sets;
}

void SqliteStore::teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& setId,
                        const nlohmann::json& learnt) {
    write([&] {
        // The key is recipe, run and set, so teaching the same set again keeps the first row and
        // its time.
        SqliteStatement insert(db_,
                               "INSERT INTO learnt (recipe_digest, run_uuid, set_id, taught, learnt) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        insert.bind(1, recipeDigest).bind(2, runUuid).bind(3, setId).bind(4, IsoTime::now());
        insert.bind(5, learnt.dump()).run();
    });
}

std::optional<std::string> SqliteStore::runRecipe(const std::string& runUuid) {
    std::optional<std::string> found;
    read([&] {
        SqliteStatement select(db_, "SELECT recipe_text FROM line_runs WHERE uuid = ?");
        select.bind(1, runUuid);
        if (select.step()) found = select.text(0);
    });
    return found;
}

void SqliteStore::write(const std::function<void()>& body) {
    // Takes the write lock at the start. A transaction that began by reading could find its
    // snapshot outdated when it came to write, which no waiting cures.
    transaction("BEGIN IMMEDIATE", [&] {
        requireCurrent();
        body();
    });
}

void SqliteStore::read(const std::function<void()>& body) {
    // A plain BEGIN takes no lock yet; the version check is the first read and fixes the snapshot
    // that the body then sees.
    transaction("BEGIN", [&] {
        requireCurrent();
        body();
    });
}

void SqliteStore::transaction(const char* begin, const std::function<void()>& body) {
    const std::lock_guard lock(mutex_);
    const int begun = SqliteWaits::execute(db_, begin);
    if (begun != SQLITE_OK) throw StoreError(describe() + ": " + SqliteStatement::reasonOf(db_, begun));
    try {
        body();
        const int committed = SqliteWaits::execute(db_, "COMMIT");
        if (committed != SQLITE_OK) throw StoreError(SqliteStatement::reasonOf(db_, committed));
    } catch (const std::exception& error) {
        // After some errors, such as a full disk, SQLite has already rolled back by itself and is
        // in autocommit again; a ROLLBACK would then fail. A COMMIT that failed as busy leaves the
        // transaction open, and it is ended here.
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(describe() + ": " + error.what());
    }
}

void SqliteStore::execute(const char* sql) { SqliteStatement(db_, sql).run(); }

int SqliteStore::versionHeld() {
    SqliteStatement table(db_,
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (!table.step()) {
        // Another application's file is left as it is, never given the station's tables.
        SqliteStatement other(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table'");
        if (other.step()) throw StoreError(describe() + ": not a results store: it holds tables of its own");
        return 0;
    }
    // MAX over an empty table is NULL, which COALESCE turns into 0, the same answer as for a file
    // without tables.
    SqliteStatement version(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    version.step();
    return static_cast<int>(version.integer(0));
}

void SqliteStore::requireCurrent() {
    const std::string refused = refusalToUse(versionHeld());
    if (!refused.empty()) throw StoreError(refused);
}
