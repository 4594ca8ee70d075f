#include "SqliteStore.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include "IsoTime.h"
#include "ReportRows.h"
#include "SqliteStatement.h"
#include "StopAwareWait.h"
#include "StoreSchema.h"

namespace {

using namespace std::chrono_literals;

// How long one statement waits inside SQLite for another writer, in steps of
// busyStep, and how long a transaction keeps trying to begin before it gives up.
constexpr auto busyTimeout = 10s;
constexpr auto busyStep = 20ms;
constexpr auto busyGiveUpAfter = 60s;

// A pause that a stop signal ends at once: false when it did.
bool pauseUnlessStopped(std::chrono::milliseconds pause) {
    return awaitInput(-1, std::chrono::steady_clock::now() + pause) != Waited::Stopped;
}

// SQLite's busy handler: another connection holds the lock the statement needs. As
// SQLite's own busy timeout, but a stop signal ends the wait.
int waitForOtherWriter(void*, int waitedBefore) {
    if (waitedBefore * busyStep >= busyTimeout) return 0;
    return pauseUnlessStopped(busyStep) ? 1 : 0;
}

// Runs a statement that returns no rows, waiting out another connection's lock: the busy
// handler waits inside the call, and a BUSY that comes back anyway (a lock held past the
// timeout, or a WAL recovery, which does not wait) is tried again, with a growing pause,
// until busyGiveUpAfter or a stop signal.
int executeWaiting(sqlite3* db, const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + busyGiveUpAfter;
    auto pause = 5ms;
    for (;;) {
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if ((result & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return result;
        if (!pauseUnlessStopped(pause)) return result;
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

long long whole(unsigned value) { return static_cast<long long>(value); }

// Binds six words from index first on.
void bindWords(SqliteStatement& statement, int first, const unsigned (&words)[6]) {
    for (int i = 0; i < 6; ++i) statement.bind(first + i, whole(words[i]));
}

void readWords(const SqliteStatement& statement, int first, unsigned (&words)[6]) {
    for (int i = 0; i < 6; ++i) words[i] = static_cast<unsigned>(statement.integer(first + i));
}

void insertRun(sqlite3* db, const RunRecord& run) {
    SqliteStatement insert(db,
                           "INSERT INTO line_runs (uuid, line, started, ended, station_host, recipe_text, "
                           "recipe_digest, tool_version, meter_kind, meter_class, meter_serial) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uuid) DO NOTHING");
    insert.bind(1, run.uuid)
        .bind(2, run.line)
        .bind(3, run.started)
        .bind(4, run.ended)
        .bind(5, run.stationHost);
    insert.bind(6, run.recipeText).bind(7, run.recipeDigest).bind(8, run.toolVersion).bind(9, run.meterKind);
    insert.bind(10, run.meterClass).bind(11, run.meterSerial).run();
}

void insertTemperature(sqlite3* db, const SetRow& set, long long position, const TemperatureRows& rows) {
    const TemperatureRow& row = rows.row;
    SqliteStatement insert(
        db,
        "INSERT INTO colour_temperatures (run_uuid, set_name, position, choice, target, "
        "target_x, target_y, gain_tolerance, offset_tolerance, verdict, reason, readings, "
        "copy_checks, r_gain, g_gain, b_gain, r_offset, g_offset, b_offset, gain_x, gain_y, "
        "gain_duv, gain_de2000, offset_x, offset_y, offset_duv, offset_de2000) VALUES (?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, set.runUuid)
        .bind(2, set.name)
        .bind(3, position)
        .bind(4, whole(row.choice))
        .bind(5, row.target);
    insert.bind(6, rows.targetX)
        .bind(7, rows.targetY)
        .bind(8, row.gainTolerance)
        .bind(9, row.offsetTolerance);
    insert.bind(10, row.verdict).bind(11, rows.reason).bind(12, whole(row.readings));
    insert.bind(13, whole(rows.copyChecks));
    bindWords(insert, 14, row.words);
    insert.bind(20, row.gain.x).bind(21, row.gain.y).bind(22, row.gain.duv).bind(23, row.gain.de2000);
    insert.bind(24, row.offset.x).bind(25, row.offset.y).bind(26, row.offset.duv).bind(27, row.offset.de2000);
    insert.run();
}

// The reading's columns from index first on: level, level_percent, six words, X, Y, Z,
// x, y, duv.
void bindReading(SqliteStatement& statement, int first, const ReadingRow& reading) {
    statement.bind(first, reading.level).bind(first + 1, reading.levelPercent);
    bindWords(statement, first + 2, reading.words);
    statement.bind(first + 8, reading.X).bind(first + 9, reading.Y).bind(first + 10, reading.Z);
    statement.bind(first + 11, reading.x).bind(first + 12, reading.y).bind(first + 13, reading.duv);
}

void insertPath(sqlite3* db, const SetRow& set, long long position, const std::vector<ReadingRow>& path) {
    SqliteStatement insert(
        db,
        "INSERT INTO readings (run_uuid, set_name, position, sequence, choice, level, "
        "level_percent, r_gain, g_gain, b_gain, r_offset, g_offset, b_offset, tristimulus_x, "
        "tristimulus_y, tristimulus_z, x, y, duv, copy_check) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t sequence = 0; sequence < path.size(); ++sequence) {
        const ReadingRow& reading = path[sequence];
        insert.reset();
        insert.bind(1, set.runUuid).bind(2, set.name).bind(3, position);
        insert.bind(4, static_cast<long long>(sequence)).bind(5, whole(reading.choice));
        bindReading(insert, 6, reading);
        insert.bind(20, static_cast<long long>(reading.copyCheck)).run();
    }
}

void insertCopies(sqlite3* db, const SetRow& set, const std::vector<CopyCheckRow>& copies) {
    SqliteStatement insert(
        db,
        "INSERT INTO copy_checks (run_uuid, set_name, sequence, source, choice, verdict, reason, "
        "level, level_percent, r_gain, g_gain, b_gain, r_offset, g_offset, b_offset, "
        "tristimulus_x, tristimulus_y, tristimulus_z, x, y, duv) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t sequence = 0; sequence < copies.size(); ++sequence) {
        const CopyCheckRow& check = copies[sequence];
        insert.reset();
        insert.bind(1, set.runUuid).bind(2, set.name).bind(3, static_cast<long long>(sequence));
        insert.bind(4, whole(check.source)).bind(5, whole(check.choice)).bind(6, check.verdict);
        insert.bind(7, check.reason);
        if (check.reading) bindReading(insert, 8, *check.reading);  // unbound columns stay NULL
        insert.run();
    }
}

// The set's row made or completed with its result. A set that was never begun here (a
// report brought in by `db import`) is made whole at once.
void writeEndedSet(sqlite3* db, const ReportRows& rows) {
    SqliteStatement upsert(db,
                           "INSERT INTO sets (run_uuid, name, line, serial, port, started, ended, verdict, "
                           "failure, mode, report, temperatures, temperatures_passed, temperature_readings, "
                           "progress_temperature, progress_readings, progress_last_duv, failure_kind) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT (run_uuid, name) DO UPDATE SET line = excluded.line, "
                           "serial = excluded.serial, port = excluded.port, started = excluded.started, "
                           "ended = excluded.ended, verdict = excluded.verdict, failure = excluded.failure, "
                           "mode = excluded.mode, report = excluded.report, "
                           "temperatures = excluded.temperatures, "
                           "temperatures_passed = excluded.temperatures_passed, "
                           "temperature_readings = excluded.temperature_readings, "
                           "progress_temperature = excluded.progress_temperature, "
                           "progress_readings = excluded.progress_readings, "
                           "progress_last_duv = excluded.progress_last_duv, "
                           "failure_kind = excluded.failure_kind");
    const SetRow& set = rows.set;
    upsert.bind(1, set.runUuid).bind(2, set.name).bind(3, set.line).bind(4, set.serial).bind(5, set.port);
    upsert.bind(6, set.started)
        .bind(7, set.ended)
        .bind(8, set.verdict)
        .bind(9, set.failure)
        .bind(10, rows.mode);
    const SetTotals totals = rows.totals();
    upsert.bind(11, rows.reportText)
        .bind(12, static_cast<long long>(totals.temperatures))
        .bind(13, static_cast<long long>(totals.passed))
        .bind(14, static_cast<long long>(totals.readings));
    const SetProgress outcome = rows.outcome();
    upsert.bind(15, whole(outcome.temperature))
        .bind(16, whole(outcome.readings))
        .bind(17, outcome.lastDuv)
        .bind(18, set.failureKind)
        .run();
}

bool hasEnded(sqlite3* db, const std::string& runUuid, const std::string& name) {
    SqliteStatement select(db, "SELECT 1 FROM sets WHERE run_uuid = ? AND name = ? AND ended IS NOT NULL");
    select.bind(1, runUuid).bind(2, name);
    return select.step();
}

// A query's WHERE clause on the sets (aliased s), made of fixed pieces; every value is a
// parameter, in the order of params.
struct SetFilter {
    std::string where = " WHERE 1 = 1";
    std::vector<std::string> params;

    SetFilter(const SetQuery& query, const std::string& abandonedBefore) {
        add(query.since, " AND s.started >= ?");
        add(query.until, " AND s.started < ?");
        add(query.line, " AND s.line = ?");
        add(query.nameGlob, " AND s.name GLOB ?");
        add(query.serial, " AND s.serial = ?");
        if (query.verdict == "running" || query.verdict == "abandoned") {
            const bool running = query.verdict == "running";
            add(abandonedBefore,
                running ? " AND s.verdict = 'running' AND COALESCE(s.progress_at, s.started) >= ?"
                        : " AND s.verdict = 'running' AND COALESCE(s.progress_at, s.started) < ?");
        } else if (query.verdict == "pass" || query.verdict == "fail" || query.verdict == "incomplete") {
            add(query.verdict, " AND s.verdict = ?");
        } else if (!query.verdict.empty()) {
            throw StoreError("no verdict \"" + query.verdict +
                             "\": pass, fail, incomplete, running or abandoned");
        }
    }

    void add(const std::string& value, const char* clause) {
        if (value.empty()) return;
        where += clause;
        params.push_back(value);
    }

    int bind(SqliteStatement& statement) const {
        int index = 1;
        for (const auto& value : params) statement.bind(index++, value);
        return index;
    }
};

constexpr const char* setColumns =
    "s.run_uuid, s.line, s.name, s.serial, s.port, s.started, s.ended, s.verdict, s.failure, "
    "s.progress_state, "
    "s.progress_temperature, s.progress_readings, s.progress_last_duv, s.progress_at, s.failure_kind";
constexpr const char* newestFirst = " ORDER BY s.started DESC, s.run_uuid DESC, s.name DESC";

// A running set that has said nothing since abandonedBefore was left by a station that
// stopped.
std::string_view verdictOf(std::string_view stored, std::string_view lastHeard,
                           std::string_view abandonedBefore) {
    return stored == "running" && lastHeard < abandonedBefore ? "abandoned" : stored;
}

// The row's text is assigned into set's own strings, which keep their room from one
// row to the next.
void readSetRow(const SqliteStatement& row, const std::string& abandonedBefore, SetRow& set) {
    set.runUuid.assign(row.view(0));
    set.line.assign(row.view(1));
    set.name.assign(row.view(2));
    set.serial.assign(row.view(3));
    set.port.assign(row.view(4));
    set.started.assign(row.view(5));
    set.ended.assign(row.view(6));
    set.failure.assign(row.view(8));
    set.progress.state.assign(row.view(9));
    set.progress.temperature = static_cast<unsigned>(row.integer(10));
    set.progress.readings = static_cast<unsigned>(row.integer(11));
    set.progress.lastDuv.reset();
    if (!row.isNull(12)) set.progress.lastDuv = row.number(12);
    set.progress.at.assign(row.view(13));
    set.failureKind.assign(row.view(14));
    const std::string& lastHeard = set.progress.at.empty() ? set.started : set.progress.at;
    set.verdict.assign(verdictOf(row.view(7), lastHeard, abandonedBefore));
}

// Hands every row of one query to a callback from inside SQLite's scan: the query is an
// aggregate, tavo_feed(...), whose step is the callback. SQLite then makes no result row
// a row, which is about half of what reading a table through a plain SELECT costs. An
// exception from the callback stops the query and is thrown again once out of SQLite.
class RowFeed {
public:
    using Step = std::function<void(sqlite3_value**)>;

    RowFeed(sqlite3* db, int arguments, const Step& step) : db_(db), arguments_(arguments), step_(step) {
        if (sqlite3_create_function(db_, "tavo_feed", arguments_, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                                    nullptr, &RowFeed::stepOf, &RowFeed::finalOf) != SQLITE_OK)
            throw StoreError(sqlite3_errmsg(db_));
    }
    ~RowFeed() {
        sqlite3_create_function(db_, "tavo_feed", arguments_, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                nullptr);
    }
    RowFeed(const RowFeed&) = delete;
    RowFeed& operator=(const RowFeed&) = delete;

    // sql calls tavo_feed with the row's columns; its parameters are the filter's.
    void run(const std::string& sql, const std::vector<std::string>& params) {
        SqliteStatement select(db_, sql.c_str());
        int index = 1;
        for (const auto& value : params) select.bind(index++, value);
        try {
            select.run();
        } catch (const StoreError&) {
            if (error_) std::rethrow_exception(error_);
            throw;
        }
    }

private:
    static void stepOf(sqlite3_context* context, int, sqlite3_value** values) {
        auto& feed = *static_cast<RowFeed*>(sqlite3_user_data(context));
        try {
            feed.step_(values);
        } catch (...) {
            feed.error_ = std::current_exception();
            sqlite3_result_error(context, "the reader of the rows stopped", -1);
        }
    }
    static void finalOf(sqlite3_context*) {}

    sqlite3* db_;
    int arguments_;
    const Step& step_;
    std::exception_ptr error_;
};

std::string_view textOf(sqlite3_value* value) {
    const auto* bytes = sqlite3_value_text(value);
    if (bytes == nullptr) return {};
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

unsigned wholeOf(sqlite3_value* value) { return static_cast<unsigned>(sqlite3_value_int64(value)); }

}  // namespace

SqliteStore::SqliteStore(const std::string& path, StoreOpening opening) : path_(path) {
    if (path.empty()) throw StoreError("sqlite: the store needs a file (sqlite:PATH)");
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw StoreError(describe() + ": there is no folder " + folder.string());
    const bool make = opening == StoreOpening::MakeMissing;
    if (!make && !std::filesystem::exists(path, error)) throw StoreError(describe() + ": no such store");
    // No mutex of SQLite's own: the store's threads already take turns on the connection.
    const int opened = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | (make ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (opened != SQLITE_OK) {
        const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
        sqlite3_close(db_);
        throw StoreError(describe() + ": " + reason);
    }
    sqlite3_busy_handler(db_, waitForOtherWriter, nullptr);
    // A file this process may only read stays in the journal mode it has; its writes
    // fail on their own, with SQLite's reason.
    const bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
    if ((executeWaiting(db_, "PRAGMA journal_mode = WAL") != SQLITE_OK && !readOnly) ||
        executeWaiting(db_, "PRAGMA foreign_keys = ON") != SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(db_);
        sqlite3_close(db_);
        throw StoreError(describe() + ": " + reason);
    }
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

std::string SqliteStore::describe() const { return "SQLite " + path_; }

int SqliteStore::storedVersion() {
    int version = 0;
    transaction("BEGIN", [&] { version = versionHeld(); });
    return version;
}

void SqliteStore::migrate() {
    transaction("BEGIN IMMEDIATE", [&] {
        const int held = versionHeld();
        refuseNewer(held);
        if (held == schemaVersion) return;
        execute(StoreSchema::versionTable());
        for (int version = held + 1; version <= schemaVersion; ++version) {
            for (const auto& statement : StoreSchema::migration(version)) execute(statement.c_str());
            SqliteStatement record(db_, "INSERT INTO schema_version (version, applied) VALUES (?, ?)");
            record.bind(1, static_cast<long long>(version)).bind(2, IsoTime::now()).run();
        }
    });
}

void SqliteStore::beginRun(const RunRecord& run) {
    write([&] { insertRun(db_, run); });
}

void SqliteStore::endRun(const std::string& uuid, const std::string& ended) {
    write([&] {
        SqliteStatement update(db_, "UPDATE line_runs SET ended = ? WHERE uuid = ?");
        update.bind(1, ended).bind(2, uuid).run();
        if (sqlite3_changes(db_) == 0) throw StoreError("no run " + uuid);
    });
}

void SqliteStore::beginSet(const SetRow& set) {
    write([&] {
        SqliteStatement run(db_, "SELECT line FROM line_runs WHERE uuid = ?");
        run.bind(1, set.runUuid);
        if (!run.step()) throw StoreError("no run " + set.runUuid + " for set " + set.name);
        const std::string line = run.isNull(0) ? set.line : run.text(0);
        SqliteStatement insert(db_,
                               "INSERT INTO sets (run_uuid, name, line, serial, port, started, verdict) "
                               "VALUES (?, ?, ?, ?, ?, ?, 'running')");
        insert.bind(1, set.runUuid).bind(2, set.name).bind(3, line).bind(4, set.serial).bind(5, set.port);
        insert.bind(6, set.started).run();
    });
}

void SqliteStore::progress(const std::string& runUuid, const std::string& name, const SetProgress& progress) {
    write([&] {
        SqliteStatement update(db_,
                               "UPDATE sets SET progress_state = ?, progress_temperature = ?, "
                               "progress_readings = ?, progress_last_duv = ?, progress_at = ? "
                               "WHERE run_uuid = ? AND name = ? AND ended IS NULL");
        update.bind(1, progress.state).bind(2, whole(progress.temperature)).bind(3, whole(progress.readings));
        update.bind(4, progress.lastDuv).bind(5, progress.at).bind(6, runUuid).bind(7, name).run();
        if (sqlite3_changes(db_) > 0) return;
        // An ended set's late progress changes nothing; a set never begun is a mistake.
        SqliteStatement known(db_, "SELECT 1 FROM sets WHERE run_uuid = ? AND name = ?");
        known.bind(1, runUuid).bind(2, name);
        if (!known.step()) throw StoreError("no set " + name + " in run " + runUuid);
    });
}

bool SqliteStore::finishSet(const nlohmann::json& report) {
    const ReportRows rows(report);
    bool written = false;
    write([&] {
        if (hasEnded(db_, rows.set.runUuid, rows.set.name)) return;
        insertRun(db_, rows.run);
        writeEndedSet(db_, rows);
        for (std::size_t position = 0; position < rows.temperatures.size(); ++position) {
            const auto& temperature = rows.temperatures[position];
            insertTemperature(db_, rows.set, static_cast<long long>(position), temperature);
            insertPath(db_, rows.set, static_cast<long long>(position), temperature.path);
        }
        insertCopies(db_, rows.set, rows.copies);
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
    const std::string abandonedBefore = ResultsStore::abandonedBefore();
    const SetFilter filter(query, abandonedBefore);
    std::string sql = std::string("SELECT ") + setColumns + " FROM sets s" + filter.where + newestFirst;
    if (query.limit > 0) sql += " LIMIT ?";
    read([&] {
        SqliteStatement select(db_, sql.c_str());
        const int next = filter.bind(select);
        if (query.limit > 0) select.bind(next, static_cast<long long>(query.limit));
        SetRow set;
        while (select.step()) {
            readSetRow(select, abandonedBefore, set);
            each(set);
        }
    });
}

std::vector<TemperatureRow> SqliteStore::temperatures(const SetQuery& query) {
    const std::string abandonedBefore = ResultsStore::abandonedBefore();
    const SetFilter filter(query, abandonedBefore);
    // The limit counts sets, each with all its colour temperatures.
    const std::string chosen =
        query.limit > 0 ? std::string("(SELECT * FROM sets s") + filter.where + newestFirst + " LIMIT ?) s"
                        : std::string("sets s");
    const std::string where = query.limit > 0 ? std::string() : filter.where;
    const std::string sql =
        std::string(
            "SELECT s.run_uuid, s.line, s.name, s.serial, s.started, s.ended, s.verdict, t.choice, "
            "t.target, t.gain_tolerance, t.offset_tolerance, t.verdict, t.readings, t.r_gain, t.g_gain, "
            "t.b_gain, t.r_offset, t.g_offset, t.b_offset, t.gain_x, t.gain_y, t.gain_duv, t.gain_de2000, "
            "t.offset_x, t.offset_y, t.offset_duv, t.offset_de2000 FROM ") +
        chosen + " JOIN colour_temperatures t ON t.run_uuid = s.run_uuid AND t.set_name = s.name" + where +
        newestFirst + ", t.position";
    std::vector<TemperatureRow> rows;
    read([&] {
        SqliteStatement select(db_, sql.c_str());
        const int next = filter.bind(select);
        if (query.limit > 0) select.bind(next, static_cast<long long>(query.limit));
        while (select.step()) {
            TemperatureRow row;
            row.runUuid = select.text(0);
            row.line = select.text(1);
            row.setName = select.text(2);
            row.serial = select.text(3);
            row.setStarted = select.text(4);
            row.setEnded = select.text(5);
            row.setVerdict = select.text(6);
            row.choice = static_cast<unsigned>(select.integer(7));
            row.target = select.text(8);
            row.gainTolerance = select.number(9);
            row.offsetTolerance = select.number(10);
            row.verdict = select.text(11);
            row.readings = static_cast<unsigned>(select.integer(12));
            readWords(select, 13, row.words);
            row.gain = {select.number(19), select.number(20), select.number(21), select.number(22)};
            row.offset = {select.number(23), select.number(24), select.number(25), select.number(26)};
            rows.push_back(row);
        }
    });
    return rows;
}

namespace {

// NULL (a level never read) is none.
double numberOf(sqlite3_value* value) {
    return sqlite3_value_type(value) == SQLITE_NULL ? TemperatureRow::none : sqlite3_value_double(value);
}

}  // namespace

void SqliteStore::summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                              const std::function<void(const TemperatureBrief&)>& eachTemperature) {
    const std::string abandonedBefore = ResultsStore::abandonedBefore();
    const SetFilter filter(query, abandonedBefore);
    const RowFeed::Step set = [&](sqlite3_value** values) {
        const std::string_view started = textOf(values[1]);
        const std::string_view at = textOf(values[3]);
        eachSet({textOf(values[0]),
                 started,
                 verdictOf(textOf(values[2]), at.empty() ? started : at, abandonedBefore),
                 {wholeOf(values[4]), wholeOf(values[5]), wholeOf(values[6])},
                 textOf(values[7])});
    };
    const RowFeed::Step temperature = [&](sqlite3_value** values) {
        eachTemperature({wholeOf(values[0]), textOf(values[1]), sqlite3_value_double(values[2]),
                         sqlite3_value_double(values[3]), textOf(values[4]), wholeOf(values[5]),
                         numberOf(values[6]), numberOf(values[7])});
    };
    // Every colour temperature belongs to an ended set (its foreign key): with nothing to
    // choose the sets by, the table alone is read.
    const std::string temperatures =
        std::string(
            "SELECT tavo_feed(t.choice, t.target, t.gain_tolerance, t.offset_tolerance, t.verdict, "
            "t.readings, t.gain_duv, t.offset_duv) FROM colour_temperatures t") +
        (filter.params.empty()
             ? std::string()
             : " JOIN sets s ON s.run_uuid = t.run_uuid AND s.name = t.set_name" + filter.where);
    read([&] {
        RowFeed(db_, 8, set)
            .run(
                "SELECT tavo_feed(s.serial, s.started, s.verdict, s.progress_at, s.temperatures, "
                "s.temperatures_passed, s.temperature_readings, s.failure_kind) FROM sets s" +
                    filter.where,
                filter.params);
        RowFeed(db_, 8, temperature).run(temperatures, filter.params);
    });
}

std::optional<nlohmann::json> SqliteStore::report(const std::string& runUuid, const std::string& name) {
    std::optional<nlohmann::json> found;
    read([&] {
        SqliteStatement select(
            db_, "SELECT report FROM sets WHERE run_uuid = ? AND name = ? AND ended IS NOT NULL");
        select.bind(1, runUuid).bind(2, name);
        if (select.step() && !select.isNull(0)) found = nlohmann::json::parse(select.text(0));
    });
    return found;
}

std::vector<nlohmann::json> SqliteStore::learnt(const std::string& recipeDigest, std::size_t keep) {
    std::vector<nlohmann::json> sets;
    read([&] {
        SqliteStatement select(db_,
                               "SELECT learnt FROM learnt WHERE recipe_digest = ? "
                               "ORDER BY taught DESC, run_uuid DESC, set_name DESC LIMIT ?");
        select.bind(1, recipeDigest).bind(2, static_cast<long long>(keep));
        while (select.step()) sets.push_back(nlohmann::json::parse(select.text(0)));
    });
    std::reverse(sets.begin(), sets.end());
    return sets;
}

void SqliteStore::teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& name,
                        const nlohmann::json& learnt) {
    write([&] {
        SqliteStatement insert(db_,
                               "INSERT INTO learnt (recipe_digest, run_uuid, set_name, taught, learnt) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        insert.bind(1, recipeDigest).bind(2, runUuid).bind(3, name).bind(4, IsoTime::now());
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
    transaction("BEGIN IMMEDIATE", [&] {
        requireCurrent();
        body();
    });
}

void SqliteStore::read(const std::function<void()>& body) {
    transaction("BEGIN", [&] {
        requireCurrent();
        body();
    });
}

void SqliteStore::transaction(const char* begin, const std::function<void()>& body) {
    const std::lock_guard lock(mutex_);
    const int begun = executeWaiting(db_, begin);
    if (begun != SQLITE_OK) throw StoreError(describe() + ": " + SqliteStatement::reasonOf(db_, begun));
    try {
        body();
        const int committed = executeWaiting(db_, "COMMIT");
        if (committed != SQLITE_OK) throw StoreError(SqliteStatement::reasonOf(db_, committed));
    } catch (const std::exception& error) {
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
    SqliteStatement version(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    version.step();
    return static_cast<int>(version.integer(0));
}

void SqliteStore::requireCurrent() {
    const int held = versionHeld();
    refuseNewer(held);
    if (held == 0) throw StoreError("holds no results tables yet: `tavo-station db init` makes them");
    if (held < schemaVersion)
        throw StoreError("holds results of schema version " + std::to_string(held) +
                         ": `tavo-station db migrate` brings it to version " + std::to_string(schemaVersion));
}

void SqliteStore::refuseNewer(int version) const {
    if (version > schemaVersion)
        throw StoreError("holds results of schema version " + std::to_string(version) +
                         ", newer than this tavo-station knows (" + std::to_string(schemaVersion) +
                         "): use the tavo-station that wrote it, or a newer one");
}
