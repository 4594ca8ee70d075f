#include "PostgresStore.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <utility>

namespace {

using nlohmann::json;
using Param = std::optional<std::string>;
using Params = std::vector<Param>;

// A connection the server or the network dropped: worth one new connection.
class LostConnection : public StoreError {
public:
    using StoreError::StoreError;
};

// libpq's last message on the connection, without its line end.
std::string reasonOf(const PGconn* connection) {
    std::string reason = connection != nullptr ? PQerrorMessage(connection) : "out of memory";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

// Version n is made by migrations[n - 1] from version n - 1.
const char* const migrations[] = {
    R"(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE runs (
  id BIGSERIAL PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  line TEXT NOT NULL DEFAULT '',
  started TEXT NOT NULL,
  ended TEXT,
  station_host TEXT NOT NULL DEFAULT '',
  recipe_text TEXT NOT NULL DEFAULT '',
  recipe_digest TEXT NOT NULL DEFAULT '',
  tool_version TEXT NOT NULL DEFAULT '',
  meter_kind TEXT NOT NULL DEFAULT '',
  meter_class TEXT NOT NULL DEFAULT '',
  meter_serial TEXT NOT NULL DEFAULT '');
CREATE INDEX runs_line ON runs (line);
CREATE TABLE sets (
  id BIGSERIAL PRIMARY KEY,
  run_id BIGINT NOT NULL REFERENCES runs (id),
  name TEXT NOT NULL,
  serial TEXT NOT NULL DEFAULT '',
  port TEXT NOT NULL DEFAULT '',
  started TEXT NOT NULL,
  ended TEXT,
  verdict TEXT NOT NULL DEFAULT 'running',
  failure TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  temperature INTEGER NOT NULL DEFAULT 0,
  readings INTEGER NOT NULL DEFAULT 0,
  last_duv DOUBLE PRECISION,
  progress_at TEXT NOT NULL,
  report TEXT,
  UNIQUE (run_id, name));
CREATE INDEX sets_started ON sets (started);
CREATE INDEX sets_verdict ON sets (verdict, started);
CREATE INDEX sets_serial ON sets (serial);
CREATE INDEX sets_name ON sets (name);
CREATE TABLE temperatures (
  id BIGSERIAL PRIMARY KEY,
  set_id BIGINT NOT NULL REFERENCES sets (id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  choice INTEGER NOT NULL,
  target TEXT NOT NULL,
  target_x DOUBLE PRECISION,
  target_y DOUBLE PRECISION,
  gain_tolerance DOUBLE PRECISION NOT NULL,
  offset_tolerance DOUBLE PRECISION NOT NULL,
  verdict TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  readings INTEGER NOT NULL,
  copy_checks INTEGER NOT NULL DEFAULT 0,
  red_gain INTEGER, green_gain INTEGER, blue_gain INTEGER,
  red_offset INTEGER, green_offset INTEGER, blue_offset INTEGER,
  gain_x DOUBLE PRECISION, gain_y DOUBLE PRECISION, gain_duv DOUBLE PRECISION, gain_de2000 DOUBLE PRECISION,
  offset_x DOUBLE PRECISION, offset_y DOUBLE PRECISION, offset_duv DOUBLE PRECISION,
  offset_de2000 DOUBLE PRECISION,
  UNIQUE (set_id, ordinal));
CREATE TABLE readings (
  id BIGSERIAL PRIMARY KEY,
  temperature_id BIGINT NOT NULL REFERENCES temperatures (id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  level TEXT NOT NULL,
  level_percent DOUBLE PRECISION,
  red_gain INTEGER, green_gain INTEGER, blue_gain INTEGER,
  red_offset INTEGER, green_offset INTEGER, blue_offset INTEGER,
  tristimulus_x DOUBLE PRECISION, tristimulus_y DOUBLE PRECISION, tristimulus_z DOUBLE PRECISION,
  x DOUBLE PRECISION, y DOUBLE PRECISION, duv DOUBLE PRECISION,
  copy_check BOOLEAN NOT NULL DEFAULT FALSE,
  UNIQUE (temperature_id, ordinal));
CREATE TABLE copies (
  id BIGSERIAL PRIMARY KEY,
  set_id BIGINT NOT NULL REFERENCES sets (id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  source INTEGER NOT NULL,
  choice INTEGER NOT NULL,
  verdict TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  x DOUBLE PRECISION, y DOUBLE PRECISION, duv DOUBLE PRECISION,
  UNIQUE (set_id, ordinal));
)",
};
static_assert(std::size(migrations) == ResultsStore::schemaVersion);

// Any number as text that reads back the same; null for a JSON null or a missing value.
Param number(double value) {
    char text[32];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return std::string(text, end);
}
Param number(long long value) { return std::to_string(value); }
Param number(const json& value) {
    if (value.is_number_integer()) return number(value.get<long long>());
    if (value.is_number()) return number(value.get<double>());
    return std::nullopt;
}
Param field(const json& object, const char* key) {
    return object.is_object() && object.contains(key) ? number(object[key]) : std::nullopt;
}
std::string textOf(const json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? object[key].get<std::string>()
               : std::string();
}
Param word(const json& words, std::size_t i) {
    return words.is_array() && i < words.size() ? number(words[i]) : std::nullopt;
}

// Now, less the given milliseconds, as the store's times are written.
std::string isoNow(long minusMs) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count() -
                         minusMs;
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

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

// The set's verdict as the store keeps it: a stopped run leaves its colour temperature
// incomplete, which makes the set incomplete rather than failed.
std::string setVerdict(const json& report) {
    std::string verdict = textOf(report, "verdict");
    if (verdict == "pass") return verdict;
    for (const auto& temperature : report.value("colour_temperatures", json::array())) {
        if (textOf(temperature, "verdict") == "incomplete") return "incomplete";
    }
    return verdict.empty() ? "incomplete" : verdict;
}

// The report's failure, else the first reason a colour temperature or a copy gives.
std::string setFailure(const json& report) {
    if (std::string failure = textOf(report, "failure"); !failure.empty()) return failure;
    if (textOf(report, "verdict") == "pass") return {};
    for (const char* part : {"colour_temperatures", "copies"}) {
        for (const auto& entry : report.value(part, json::array())) {
            if (std::string reason = textOf(entry, "reason"); !reason.empty()) return reason;
        }
    }
    return {};
}

// The WHERE of a query on sets s of runs r, its values bound.
struct Filter {
    std::string where;
    Params params;
    std::string cutoff;  // the placeholder of the abandonment's time, once bound

    explicit Filter(const SetQuery& query) {
        if (!query.since.empty()) also("s.started >= " + bind(query.since));
        if (!query.until.empty()) also("s.started < " + bind(query.until));
        if (!query.line.empty()) also("r.line = " + bind(query.line));
        if (query.verdict == "running") {
            also("s.ended IS NULL AND s.progress_at >= " + abandonedBefore());
        } else if (query.verdict == "abandoned") {
            also("s.ended IS NULL AND s.progress_at < " + abandonedBefore());
        } else if (!query.verdict.empty()) {
            also("s.ended IS NOT NULL AND s.verdict = " + bind(query.verdict));
        }
        if (!query.nameGlob.empty()) also("s.name ~ " + bind(globRegex(query.nameGlob)));
        if (!query.serial.empty()) also("s.serial = " + bind(query.serial));
    }
    void also(const std::string& clause) { where += (where.empty() ? " WHERE " : " AND ") + clause; }
    std::string limit(std::size_t count) {
        return count == 0 ? std::string() : " LIMIT " + bind(std::to_string(count));
    }
    std::string bind(const std::string& value) {
        params.emplace_back(value);
        return placeholder(params.size());
    }
    // A set that has not ended and made no progress since this time is abandoned.
    std::string abandonedBefore() {
        if (cutoff.empty()) cutoff = bind(isoNow(ResultsStore::abandonedAfterMs));
        return cutoff;
    }
    // The set's verdict as it reads back.
    std::string verdictColumn() {
        return "CASE WHEN s.ended IS NOT NULL THEN s.verdict WHEN s.progress_at < " + abandonedBefore() +
               " THEN 'abandoned' ELSE 'running' END";
    }
};

}  // namespace

// One connection's statements: bound parameters, results freed with their rows.
class PostgresStore::Session {
public:
    Session(pg_conn* connection, std::string place) : connection_(connection), place_(std::move(place)) {}

    using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

    Result run(const std::string& sql, const Params& params = {}) {
        std::vector<const char*> values;
        for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
        Result result(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0),
                      &PQclear);
        check(result.get());
        return result;
    }
    // Statements without values (the schema's).
    void script(const std::string& sql) { check(Result(PQexec(connection_, sql.c_str()), &PQclear).get()); }

    // The work between BEGIN and COMMIT; rolled back when it throws or returns false.
    bool transaction(const std::function<bool()>& work) {
        run("BEGIN");
        try {
            if (work()) {
                run("COMMIT");
                return true;
            }
        } catch (...) {
            rollback();
            throw;
        }
        rollback();
        return false;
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

    static std::string value(const Result& result, int row, int column) {
        return PQgetisnull(result.get(), row, column) ? std::string() : PQgetvalue(result.get(), row, column);
    }
    static double real(const Result& result, int row, int column) {
        return PQgetisnull(result.get(), row, column)
                   ? 0.0
                   : std::strtod(PQgetvalue(result.get(), row, column), nullptr);
    }
    static unsigned whole(const Result& result, int row, int column) {
        return PQgetisnull(result.get(), row, column)
                   ? 0u
                   : static_cast<unsigned>(std::strtoul(PQgetvalue(result.get(), row, column), nullptr, 10));
    }

private:
    void check(PGresult* result) {
        const auto status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const std::string reason = reasonOf(connection_);
        if (PQstatus(connection_) == CONNECTION_BAD) throw LostConnection(place_ + ": " + reason);
        throw StoreError(place_ + ": " + reason);
    }
    void rollback() {
        if (PQstatus(connection_) != CONNECTION_OK) return;
        Result(PQexec(connection_, "ROLLBACK"), &PQclear);
    }

    pg_conn* connection_;
    std::string place_;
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

PostgresStore::PostgresStore(const std::string& uri) : place_("PostgreSQL " + withoutPassword(uri)) {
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
    // Defaults the URI may override (placed before it), then what this engine needs.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {"10", "tavo-station", uri.c_str(), "UTF8", nullptr};
    connection_ = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection_) != CONNECTION_OK) {
        const std::string reason = reasonOf(connection_);
        PQfinish(connection_);
        throw StoreError(place_ + ": " + reason);
    }
}

PostgresStore::~PostgresStore() { PQfinish(connection_); }

std::string PostgresStore::describe() const { return place_; }

template <typename Work>
auto PostgresStore::attempt(Work&& work) {
    for (int tries = 0;; ++tries) {
        if (PQstatus(connection_) != CONNECTION_OK) {
            PQreset(connection_);
            if (PQstatus(connection_) != CONNECTION_OK)
                throw StoreError(place_ + ": " + reasonOf(connection_));
        }
        Session session(connection_, place_);
        try {
            return work(session);
        } catch (const LostConnection&) {
            if (tries > 0) throw;
        }
    }
}

int PostgresStore::versionIn(Session& session) {
    const auto table = session.run("SELECT to_regclass('schema_version') IS NOT NULL");
    if (Session::value(table, 0, 0) != "t") return 0;
    const auto version = session.run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    return static_cast<int>(Session::whole(version, 0, 0));
}

int PostgresStore::storedVersion() {
    return attempt([&](Session& session) { return versionIn(session); });
}

void PostgresStore::migrate() {
    attempt([&](Session& session) {
        session.transaction([&] {
            // Two station PCs starting at once: one migrates, the other then finds it done.
            session.run("SELECT pg_advisory_xact_lock(7346176)");
            const int stored = versionIn(session);
            if (stored > schemaVersion) {
                throw StoreError(place_ + ": the store is of schema version " + std::to_string(stored) +
                                 ", newer than this tool's " + std::to_string(schemaVersion) +
                                 "; use a newer tavo-station");
            }
            if (stored == schemaVersion) return false;
            for (int version = stored + 1; version <= schemaVersion; ++version) {
                session.script(migrations[version - 1]);
            }
            session.run("DELETE FROM schema_version");
            session.run("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(schemaVersion)});
            return true;
        });
    });
    schemaReady_ = true;
}

void PostgresStore::requireSchema() {
    if (!schemaReady_) migrate();
}

void PostgresStore::beginRun(const RunRecord& run) {
    requireSchema();
    attempt([&](Session& session) {
        session.run(
            "INSERT INTO runs (uuid, line, started, ended, station_host, recipe_text, recipe_digest, "
            "tool_version,"
            " meter_kind, meter_class, meter_serial) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"
            " ON CONFLICT (uuid) DO NOTHING",
            {run.uuid, run.line, run.started, run.ended.empty() ? Param() : run.ended, run.stationHost,
             run.recipeText, run.recipeDigest, run.toolVersion, run.meterKind, run.meterClass,
             run.meterSerial});
    });
}

void PostgresStore::endRun(const std::string& uuid, const std::string& ended) {
    requireSchema();
    attempt([&](Session& session) {
        session.run("UPDATE runs SET ended = $2 WHERE uuid = $1", {uuid, ended});
    });
}

void PostgresStore::beginSet(const SetRow& set) {
    requireSchema();
    attempt([&](Session& session) {
        const auto run = session.run("SELECT id FROM runs WHERE uuid = $1", {set.runUuid});
        if (PQntuples(run.get()) == 0)
            throw StoreError(place_ + ": no run " + set.runUuid + " for set " + set.name);
        // A set begun again (a second station PC, a retried call) stays as it was.
        session.run(
            "INSERT INTO sets (run_id, name, serial, port, started, progress_at) VALUES ($1, $2, $3, $4, $5, "
            "$5)"
            " ON CONFLICT (run_id, name) DO NOTHING",
            {Session::value(run, 0, 0), set.name, set.serial, set.port, set.started});
    });
}

void PostgresStore::progress(const std::string& runUuid, const std::string& name,
                             const SetProgress& progress) {
    requireSchema();
    attempt([&](Session& session) {
        session.run(
            "UPDATE sets SET state = $3, temperature = $4, readings = $5, last_duv = $6, progress_at = $7"
            " WHERE run_id = (SELECT id FROM runs WHERE uuid = $1) AND name = $2 AND ended IS NULL",
            {runUuid, name, progress.state, number(static_cast<long long>(progress.temperature)),
             number(static_cast<long long>(progress.readings)),
             progress.lastDuv ? number(*progress.lastDuv) : Param(), progress.at});
    });
}

bool PostgresStore::finishSet(const json& report) {
    const json run = report.value("run", json::object());
    const json set = report.value("set", json::object());
    const std::string uuid = textOf(run, "uuid");
    const std::string name = textOf(set, "name");
    const std::string ended = textOf(set, "ended");
    if (uuid.empty() || name.empty() || ended.empty()) {
        throw StoreError(place_ + ": the report names no run UUID, set name or set end");
    }
    std::string started = textOf(set, "started");
    if (started.empty()) started = ended;
    const std::string runStarted = textOf(run, "started").empty() ? started : textOf(run, "started");
    const json meter = run.value("meter", json::object());
    const std::string recipe = report.contains("recipe") ? report["recipe"].dump() : std::string();
    requireSchema();
    return attempt([&](Session& session) {
        return session.transaction([&] {
            // A report loaded by `db import` may come from a run this store never saw begin.
            session.run(
                "INSERT INTO runs (uuid, line, started, station_host, recipe_text, recipe_digest, "
                "tool_version,"
                " meter_kind, meter_class, meter_serial) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"
                " ON CONFLICT (uuid) DO NOTHING",
                {uuid, textOf(run, "line"), runStarted, textOf(run, "station_host"), recipe,
                 textOf(run, "recipe_digest"), textOf(run, "tool_version"), textOf(meter, "kind"),
                 textOf(meter, "class"), textOf(meter, "serial")});
            const auto runId = session.run("SELECT id FROM runs WHERE uuid = $1", {uuid});
            const std::string id = Session::value(runId, 0, 0);
            session.run(
                "INSERT INTO sets (run_id, name, started, progress_at) VALUES ($1, $2, $3, $3)"
                " ON CONFLICT (run_id, name) DO NOTHING",
                {id, name, started});
            // The row lock: a second station finishing the same set waits here, then finds
            // it ended and writes nothing.
            const auto finished = session.run(
                "UPDATE sets SET serial = $3, port = $4, ended = $5, verdict = $6, failure = $7, report = $8,"
                " state = '' WHERE run_id = $1 AND name = $2 AND ended IS NULL RETURNING id",
                {id, name, textOf(set, "serial"), textOf(set, "port"), ended, setVerdict(report),
                 setFailure(report), report.dump()});
            if (PQntuples(finished.get()) == 0) return false;
            const std::string setId = Session::value(finished, 0, 0);
            insertTemperatures(session, setId, report);
            insertCopies(session, setId, report);
            return true;
        });
    });
}

void PostgresStore::insertTemperatures(Session& session, const std::string& setId, const json& report) {
    const json temperatures = report.value("colour_temperatures", json::array());
    if (temperatures.empty()) return;
    std::vector<Params> rows;
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        const json& t = temperatures[i];
        const json target = t.value("target", json::object());
        const json tolerance = t.value("tolerance_duv", json::object());
        const json words = t.value("words", json::array());
        const json gain = t.value("final", json::object());
        const json offset = t.value("final_offset", json::object());
        rows.push_back({setId,
                        number(static_cast<long long>(i)),
                        field(t, "choice"),
                        textOf(target, "text"),
                        field(target, "x"),
                        field(target, "y"),
                        field(tolerance, "gain"),
                        field(tolerance, "offset"),
                        textOf(t, "verdict"),
                        textOf(t, "reason"),
                        field(t, "reads"),
                        field(t, "copy_checks"),
                        word(words, 0),
                        word(words, 1),
                        word(words, 2),
                        word(words, 3),
                        word(words, 4),
                        word(words, 5),
                        field(gain, "x"),
                        field(gain, "y"),
                        field(gain, "duv"),
                        field(gain, "de2000"),
                        field(offset, "x"),
                        field(offset, "y"),
                        field(offset, "duv"),
                        field(offset, "de2000")});
    }
    const auto ids = session.insert(
        "INSERT INTO temperatures (set_id, ordinal, choice, target, target_x, target_y, gain_tolerance,"
        " offset_tolerance, verdict, reason, readings, copy_checks, red_gain, green_gain, blue_gain, "
        "red_offset,"
        " green_offset, blue_offset, gain_x, gain_y, gain_duv, gain_de2000, offset_x, offset_y, offset_duv,"
        " offset_de2000)",
        rows, " RETURNING ordinal, id");
    std::map<std::size_t, std::string> idOf;
    for (int row = 0; row < PQntuples(ids.get()); ++row)
        idOf[Session::whole(ids, row, 0)] = Session::value(ids, row, 1);

    std::vector<Params> readings;
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        const json path = temperatures[i].value("path", json::array());
        for (std::size_t j = 0; j < path.size(); ++j) {
            const json& r = path[j];
            const json words = r.value("words", json::array());
            readings.push_back({idOf[i], number(static_cast<long long>(j)), textOf(r, "level"),
                                field(r, "level_percent"), word(words, 0), word(words, 1), word(words, 2),
                                word(words, 3), word(words, 4), word(words, 5), field(r, "X"), field(r, "Y"),
                                field(r, "Z"), field(r, "x"), field(r, "y"), field(r, "duv"),
                                r.value("copy_check", false) ? "true" : "false"});
        }
    }
    if (readings.empty()) return;
    session.insert(
        "INSERT INTO readings (temperature_id, ordinal, level, level_percent, red_gain, green_gain, "
        "blue_gain,"
        " red_offset, green_offset, blue_offset, tristimulus_x, tristimulus_y, tristimulus_z, x, y, duv, "
        "copy_check)",
        readings);
}

void PostgresStore::insertCopies(Session& session, const std::string& setId, const json& report) {
    const json copies = report.value("copies", json::array());
    if (copies.empty()) return;
    std::vector<Params> rows;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const json& c = copies[i];
        const json reading = c.value("reading", json::object());
        rows.push_back({setId, number(static_cast<long long>(i)), field(c, "source"), field(c, "choice"),
                        textOf(c, "verdict"), textOf(c, "reason"), field(reading, "x"), field(reading, "y"),
                        field(reading, "duv")});
    }
    session.insert("INSERT INTO copies (set_id, ordinal, source, choice, verdict, reason, x, y, duv)", rows);
}

std::vector<SetRow> PostgresStore::sets(const SetQuery& query) {
    requireSchema();
    return attempt([&](Session& session) {
        Filter filter(query);
        const std::string sql =
            "SELECT r.uuid, r.line, s.name, s.serial, s.port, s.started, s.ended, " + filter.verdictColumn() +
            ", s.failure, s.state, s.temperature, s.readings, s.last_duv, s.progress_at"
            " FROM sets s JOIN runs r ON r.id = s.run_id" +
            filter.where + " ORDER BY s.started DESC, s.id DESC" + filter.limit(query.limit);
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
            rows.push_back(std::move(row));
        }
        return rows;
    });
}

std::vector<TemperatureRow> PostgresStore::temperatures(const SetQuery& query) {
    requireSchema();
    return attempt([&](Session& session) {
        Filter filter(query);
        filter.also("s.ended IS NOT NULL");
        const std::string sql =
            "SELECT r.uuid, r.line, s.name, s.serial, s.started, s.ended, s.verdict, t.choice, t.target,"
            " t.gain_tolerance, t.offset_tolerance, t.verdict, t.readings, t.red_gain, t.green_gain, "
            "t.blue_gain,"
            " t.red_offset, t.green_offset, t.blue_offset, t.gain_x, t.gain_y, t.gain_duv, t.gain_de2000,"
            " t.offset_x, t.offset_y, t.offset_duv, t.offset_de2000"
            " FROM temperatures t JOIN sets s ON s.id = t.set_id JOIN runs r ON r.id = s.run_id" +
            filter.where + " ORDER BY s.started DESC, s.id DESC, t.ordinal" + filter.limit(query.limit);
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

std::optional<json> PostgresStore::report(const std::string& runUuid, const std::string& name) {
    requireSchema();
    return attempt([&](Session& session) -> std::optional<json> {
        const auto result = session.run(
            "SELECT s.report FROM sets s JOIN runs r ON r.id = s.run_id"
            " WHERE r.uuid = $1 AND s.name = $2 AND s.report IS NOT NULL",
            {runUuid, name});
        if (PQntuples(result.get()) == 0) return std::nullopt;
        return json::parse(Session::value(result, 0, 0));
    });
}

std::unique_ptr<ResultsStore> openPostgresStore(const std::string& uri) {
    return std::make_unique<PostgresStore>(uri);
}
