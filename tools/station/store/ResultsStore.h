#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "SetVerdict.h"

// Every set's result, kept where a line's figures can be read back: one interface, an
// engine behind it (SQLite on a station PC, PostgreSQL for a plant). A run is a line
// run or a single `calibrate`, named by its UUID; a set is keyed by its run's UUID and
// its set id, unique in the run (a batch line's set id is its name; a fixture that
// calibrates set after set gives each its own under the fixture's name). Times are ISO 8601 in UTC with
// milliseconds ("2026-12-25T19:30:00.123Z"), so that they sort as text in both engines.
//
// A set's row is made when it starts, its progress updated as it goes (so that a page in
// another process can follow the line), and its whole result written in one
// transaction when it ends, from its report: the same JSON that is on disk, which is
// also what `db import` loads. A set that started and never ended, with no progress for
// abandonedAfterMs, reads back as "abandoned".
//
// Every call throws StoreError when the store cannot be reached, does not answer within
// its deadline, is stopped by a stop signal or refuses; its message names the store (as
// describe() does) once, then the engine's reason, so a caller adds no name of its own.
// Nothing is half written. The engine never holds a password: it comes from the engine's
// own environment and files.

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RunRecord {
    std::string uuid;
    std::string line;     // the line file's "line"; empty when none is named
    std::string started;  // ISO 8601 UTC
    std::string ended;    // empty until the run ends
    std::string stationHost;
    std::string recipeText;  // the recipe's canonical JSON
    std::string recipeDigest;
    std::string toolVersion;
    std::string meterKind;    // "simulated", "spotread" or "command"
    std::string meterClass;   // "analyser", "colorimeter" or a stated σ; empty when unknown
    std::string meterSerial;  // empty when the instrument gives none
};

// Where a running set is. Once it has ended, its row holds its result's figures here
// instead (ReportRows::outcome): every loop reading, and its final Δu′v′ furthest out of
// tolerance with that colour temperature; the state and time stay its last progress's.
struct SetProgress {
    std::string state;         // "waiting", "calibrating", "copying"
    unsigned temperature = 0;  // the colour temperature in progress (its choice)
    unsigned readings = 0;     // the loop's readings so far, every colour temperature
    std::optional<double> lastDuv;
    std::string at;  // ISO 8601 UTC
};

struct SetRow {
    std::string runUuid;
    std::string id;  // unique in the run; empty where it is the name (idOrName())
    std::string line;
    std::string name;
    std::string serial;  // empty when none is given
    std::string port;
    std::string started;
    std::string ended;        // empty while running
    std::string verdict;      // a SetVerdict word, running and abandoned included
    std::string failure;      // the report's failure or first reason; empty on a pass
    std::string failureKind;  // a FailureKind word; empty for none
    std::string store;        // unused by the engines; the caller's own note
    SetProgress progress;

    const std::string& idOrName() const { return id.empty() ? name : id; }
};

// One colour temperature of an ended set: one row a colour temperature in the export,
// and what the summary and the plot are made of.
struct TemperatureRow {
    std::string runUuid;
    std::string line;
    std::string setId;  // empty where it is the name
    std::string setName;
    std::string serial;
    std::string setStarted;
    std::string setEnded;
    std::string setVerdict;
    unsigned choice = 0;
    std::string target;  // "9300 K"
    double gainTolerance = 0;
    double offsetTolerance = 0;
    std::string verdict;  // pass, fail or incomplete (SetVerdict)
    unsigned readings = 0;
    unsigned words[6] = {};  // R, G, B gain then R, G, B offset: the final words
    // A level the loop never read (the run ended first) has no final reading: none in
    // every figure, NULL in the tables.
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();
    struct Level {
        double x = 0, y = 0, duv = 0, de2000 = 0;
        bool read() const { return !std::isnan(duv); }
    } gain, offset;

    const std::string& setIdOrName() const { return setId.empty() ? setName : setId; }
};

// An ended set's totals over its colour temperatures, kept on its row when it ends, so
// that the line's figures read a set from its row alone.
struct SetTotals {
    unsigned temperatures = 0;
    unsigned passed = 0;    // of them, the ones that passed
    unsigned readings = 0;  // the loop's readings, every colour temperature
    // One more colour temperature, of its verdict and readings.
    void add(std::string_view verdict, unsigned temperatureReadings) {
        ++temperatures;
        passed += verdict == SetVerdict::pass ? 1 : 0;
        readings += temperatureReadings;
    }
    bool operator==(const SetTotals&) const = default;
};

// What the line's figures need of a set and of an ended set's colour temperature, read
// straight from the engine's row: the views hold only during the call they are given to.
struct SetBrief {
    std::string_view serial, started;
    std::string_view verdict;        // as SetRow::verdict, "abandoned" included
    SetTotals totals;                // none for a set that has not ended
    std::string_view failureKind{};  // as SetRow::failureKind
};
struct TemperatureBrief {
    unsigned choice = 0;
    std::string_view target;
    double gainTolerance = 0, offsetTolerance = 0;
    std::string_view verdict;
    unsigned readings = 0;
    double gainDuv = 0, offsetDuv = 0;
};

struct SetQuery {
    std::string since;  // ISO 8601 UTC, on the set's start; empty: no bound
    std::string until;
    std::string line;
    std::string verdict;   // as SetRow::verdict; empty: any
    std::string nameGlob;  // shell pattern on the name; empty: any
    std::string serial;
    std::size_t limit = 0;  // 0: all; newest first either way
};

class ResultsStore {
public:
    static constexpr long abandonedAfterMs = 30000;
    // A set whose last progress is before this time, abandonedAfterMs ago, is abandoned.
    static std::string abandonedBefore();

    virtual ~ResultsStore() = default;

    // The engine's name and its place for people, never with a password.
    virtual std::string describe() const = 0;

    // Schema: the version this tool writes, the version the store holds (0 for an empty
    // store), making or migrating it. A store of a newer version than the tool knows is
    // refused by every call, writing nothing; so is another application's database (a
    // SQLite file that holds tables but no station schema: "not a results store").
    static constexpr int schemaVersion = 5;
    virtual int storedVersion() = 0;
    virtual void migrate() = 0;
    // The version rules every engine applies to the version it holds, as the reason it
    // refuses (empty when it does not): a store may be migrated unless it is newer than
    // this tool, and used only at this tool's version.
    static std::string refusalToMigrate(int held);
    static std::string refusalToUse(int held);

    // The abandoned rule: a set whose row still says "running" and that has said nothing
    // since abandonedBefore (by its last progress, or its start before any) was left by a
    // station that stopped, and reads back as "abandoned". SetFilter chooses by the same
    // rule in SQL, its last-heard time being lastHeardSql on the sets (aliased s); a
    // test runs both on the same rows in each engine.
    static std::string_view storedVerdict(std::string_view stored, std::string_view progressAt,
                                          std::string_view started, std::string_view abandonedBefore);
    static constexpr const char* lastHeardSql = "COALESCE(s.progress_at, s.started)";

    virtual void beginRun(const RunRecord& run) = 0;
    virtual void endRun(const std::string& uuid, const std::string& ended) = 0;
    virtual void beginSet(const SetRow& set) = 0;
    // Throttled by the caller (at most once a second a set).
    virtual void progress(const std::string& runUuid, const std::string& setId,
                          const SetProgress& progress) = 0;
    // The set's whole result, from its report (its "run" and "set" objects name it), in
    // one transaction. Returns false, writing nothing, when the set has already ended in
    // the store (so that `db import` and a write sent again whose first commit went
    // unanswered are idempotent): a run and set id already there is never a second row.
    virtual bool finishSet(const nlohmann::json& report) = 0;

    virtual std::vector<SetRow> sets(const SetQuery& query) = 0;
    // The sets sets() selects, in its order, each given to the callback as it is read
    // (the row holds only during the call): a listing of many thousand sets holds none
    // of them. The callback must not call the store. This one is made of sets().
    virtual void eachSet(const SetQuery& query, const std::function<void(const SetRow&)>& each);
    virtual std::vector<TemperatureRow> temperatures(const SetQuery& query) = 0;
    // Every set the query selects, then every colour temperature of those sets, in no
    // particular order and from one read of the store, each given to its callback as it
    // is read: a whole plant's history summed up without holding it, its rows never
    // sorted or matched to each other. The limit is not taken. The callbacks must not
    // call the store. The engines stream; this one is made of sets() and temperatures().
    virtual void summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                             const std::function<void(const TemperatureBrief&)>& eachTemperature);
    // The ended set's report as it was recorded.
    virtual std::optional<nlohmann::json> report(const std::string& runUuid, const std::string& setId) = 0;

    // What the sets that passed taught for the recipe, for the next sets' first guess:
    // each set's learning as the learn file holds it, the most recent `keep`, the oldest
    // of them first. A set teaches once: teaching it again changes nothing.
    virtual std::vector<nlohmann::json> learnt(const std::string& recipeDigest, std::size_t keep) = 0;
    virtual void teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& setId,
                       const nlohmann::json& learnt) = 0;
    // The run's recipe, its canonical JSON as the run began with it; nothing for a run
    // the store does not hold.
    virtual std::optional<std::string> runRecipe(const std::string& runUuid) = 0;
};

// Whether opening a store may make it: the subcommands that write results make their
// SQLite file; those that only look (`db check`, `results`, `serve`) never leave a file
// behind a mistyped path. A PostgreSQL database is never made either way.
enum class StoreOpening { MakeMissing, ExistingOnly };

// The store of a URL of StoreSchemes ("sqlite:PATH", "postgresql://..." or
// "postgres://..."). Throws StoreError for any other spelling or one its scheme cannot
// use (StoreSchemes::problem), or a store that cannot be opened ("no such store" for a
// missing file that may not be made).
std::unique_ptr<ResultsStore> openResultsStore(const std::string& url,
                                               StoreOpening opening = StoreOpening::MakeMissing);
