#include "StoreSchema.h"

#include <stdexcept>

#include "FailureKind.h"
#include "ResultsStore.h"
#include "SetVerdict.h"

namespace {

// Version 1: runs, their sets, each set's colour temperatures with every reading, and
// its copy checks. A set's row is made when it starts (verdict running) and its
// progress kept on it; the rest is written when it ends, with its report's text.
const std::vector<std::string> version1 = {
    R"(CREATE TABLE line_runs (
        uuid TEXT PRIMARY KEY,
        line TEXT,
        started TEXT NOT NULL,
        ended TEXT,
        station_host TEXT NOT NULL,
        recipe_text TEXT NOT NULL,
        recipe_digest TEXT NOT NULL,
        tool_version TEXT NOT NULL,
        meter_kind TEXT NOT NULL,
        meter_class TEXT,
        meter_serial TEXT))",
    // The run's line is kept on each set too, for the index by line and start.
    R"(CREATE TABLE sets (
        run_uuid TEXT NOT NULL REFERENCES line_runs (uuid),
        name TEXT NOT NULL,
        line TEXT,
        serial TEXT,
        port TEXT,
        started TEXT NOT NULL,
        ended TEXT,
        verdict TEXT NOT NULL,
        failure TEXT,
        mode TEXT,
        progress_state TEXT,
        progress_temperature INTEGER,
        progress_readings INTEGER,
        progress_last_duv DOUBLE PRECISION,
        progress_at TEXT,
        report TEXT,
        PRIMARY KEY (run_uuid, name)))",
    "CREATE INDEX sets_by_verdict ON sets (verdict, started)",
    "CREATE INDEX sets_by_serial ON sets (serial)",
    "CREATE INDEX sets_by_name ON sets (name)",
    "CREATE INDEX sets_by_line ON sets (line, started)",
    "CREATE INDEX sets_by_start ON sets (started)",
    // position: the colour temperature's place in the report; its primary key, which
    // starts with the set, is the index by set.
    R"(CREATE TABLE colour_temperatures (
        run_uuid TEXT NOT NULL,
        set_name TEXT NOT NULL,
        position INTEGER NOT NULL,
        choice INTEGER NOT NULL,
        target TEXT NOT NULL,
        target_x DOUBLE PRECISION NOT NULL,
        target_y DOUBLE PRECISION NOT NULL,
        gain_tolerance DOUBLE PRECISION NOT NULL,
        offset_tolerance DOUBLE PRECISION NOT NULL,
        verdict TEXT NOT NULL,
        reason TEXT,
        readings INTEGER NOT NULL,
        copy_checks INTEGER NOT NULL,
        r_gain INTEGER NOT NULL,
        g_gain INTEGER NOT NULL,
        b_gain INTEGER NOT NULL,
        r_offset INTEGER NOT NULL,
        g_offset INTEGER NOT NULL,
        b_offset INTEGER NOT NULL,
        -- a level the loop never read has no final reading: NULL
        gain_x DOUBLE PRECISION,
        gain_y DOUBLE PRECISION,
        gain_duv DOUBLE PRECISION,
        gain_de2000 DOUBLE PRECISION,
        offset_x DOUBLE PRECISION,
        offset_y DOUBLE PRECISION,
        offset_duv DOUBLE PRECISION,
        offset_de2000 DOUBLE PRECISION,
        PRIMARY KEY (run_uuid, set_name, position),
        FOREIGN KEY (run_uuid, set_name) REFERENCES sets (run_uuid, name)))",
    // sequence: the reading's place in its colour temperature's path.
    R"(CREATE TABLE readings (
        run_uuid TEXT NOT NULL,
        set_name TEXT NOT NULL,
        position INTEGER NOT NULL,
        sequence INTEGER NOT NULL,
        choice INTEGER NOT NULL,
        level TEXT NOT NULL,
        level_percent DOUBLE PRECISION NOT NULL,
        r_gain INTEGER NOT NULL,
        g_gain INTEGER NOT NULL,
        b_gain INTEGER NOT NULL,
        r_offset INTEGER NOT NULL,
        g_offset INTEGER NOT NULL,
        b_offset INTEGER NOT NULL,
        tristimulus_x DOUBLE PRECISION NOT NULL,
        tristimulus_y DOUBLE PRECISION NOT NULL,
        tristimulus_z DOUBLE PRECISION NOT NULL,
        x DOUBLE PRECISION NOT NULL,
        y DOUBLE PRECISION NOT NULL,
        duv DOUBLE PRECISION NOT NULL,
        copy_check INTEGER NOT NULL,
        PRIMARY KEY (run_uuid, set_name, position, sequence),
        FOREIGN KEY (run_uuid, set_name, position)
            REFERENCES colour_temperatures (run_uuid, set_name, position)))",
    // The reading's columns are empty when the copy did not finish.
    R"(CREATE TABLE copy_checks (
        run_uuid TEXT NOT NULL,
        set_name TEXT NOT NULL,
        sequence INTEGER NOT NULL,
        source INTEGER NOT NULL,
        choice INTEGER NOT NULL,
        verdict TEXT NOT NULL,
        reason TEXT,
        level TEXT,
        level_percent DOUBLE PRECISION,
        r_gain INTEGER,
        g_gain INTEGER,
        b_gain INTEGER,
        r_offset INTEGER,
        g_offset INTEGER,
        b_offset INTEGER,
        tristimulus_x DOUBLE PRECISION,
        tristimulus_y DOUBLE PRECISION,
        tristimulus_z DOUBLE PRECISION,
        x DOUBLE PRECISION,
        y DOUBLE PRECISION,
        duv DOUBLE PRECISION,
        PRIMARY KEY (run_uuid, set_name, sequence),
        FOREIGN KEY (run_uuid, set_name) REFERENCES sets (run_uuid, name)))",
};

// Version 2: what the sets that passed taught of their panels, for the next sets' first
// guess (PanelLearning): one row a set that taught, named as the set is, with the set's
// learning as the learn file holds it (its shape and its final words, JSON).
const std::vector<std::string> version2 = {
    R"(CREATE TABLE learnt (
        recipe_digest TEXT NOT NULL,
        run_uuid TEXT NOT NULL,
        set_name TEXT NOT NULL,
        taught TEXT NOT NULL,
        learnt TEXT NOT NULL,
        PRIMARY KEY (recipe_digest, run_uuid, set_name)))",
    "CREATE INDEX learnt_by_recipe ON learnt (recipe_digest, taught)",
};

// Version 3: the index by verdict holds every column a listing of sets shows, in the
// listing's order (newest first is this index read backwards), so that `results sets
// --verdict fail` reads its sets from the index alone instead of one page of the table
// each (where a set's report takes most of the page). It replaces version 1's index
// by verdict and start, which it begins with. And an ended set's totals over its colour
// temperatures are kept on its row (ResultsStore's SetTotals), so that the summary
// reads a set from its row alone; the sets already ended get theirs here. The new
// columns come after the report, which SQLite keeps in the row: the summary reads them
// from an index of what it needs instead, never from the row.
const std::vector<std::string> version3 = {
    "ALTER TABLE sets ADD COLUMN temperatures INTEGER",
    "ALTER TABLE sets ADD COLUMN temperatures_passed INTEGER",
    "ALTER TABLE sets ADD COLUMN temperature_readings INTEGER",
    R"(UPDATE sets SET
        temperatures = (SELECT COUNT(*) FROM colour_temperatures t
                        WHERE t.run_uuid = sets.run_uuid AND t.set_name = sets.name),
        temperatures_passed = (SELECT COUNT(*) FROM colour_temperatures t
                               WHERE t.run_uuid = sets.run_uuid AND t.set_name = sets.name
                               AND t.verdict = ')" +
        std::string(SetVerdict::pass) + R"('),
        temperature_readings = (SELECT COALESCE(SUM(t.readings), 0) FROM colour_temperatures t
                                WHERE t.run_uuid = sets.run_uuid AND t.set_name = sets.name)
        WHERE ended IS NOT NULL)",
    R"(CREATE INDEX sets_summarised ON sets (
        serial, started, verdict, progress_at, temperatures, temperatures_passed, temperature_readings))",
    R"(CREATE INDEX sets_listed_by_verdict ON sets (
        verdict, started, run_uuid, name, line, serial, port, ended, failure, progress_state,
        progress_temperature, progress_readings, progress_last_duv, progress_at))",
    "DROP INDEX sets_by_verdict",
};

// Version 4: a set's failure kind ("wire" for a set whose wire still failed after the
// station's repetitions), which the summary and the page read to count such sets apart
// from the panels that failed; the sets already ended get theirs from their reports.
// The two indexes that hold what the summary and a listing read hold it too.
const std::string wire(FailureKind::wire);
const std::string wireInReport = R"("failure_kind":")" + wire + R"(")";
const std::vector<std::string> version4 = {
    "ALTER TABLE sets ADD COLUMN failure_kind TEXT",
    // The report is kept as compact JSON; a quote in a text of it is escaped, so the key
    // and its value in quotes are found only as the report's own.
    "UPDATE sets SET failure_kind = '" + wire + "' WHERE ended IS NOT NULL AND report LIKE '%" +
        wireInReport + "%'",
    "DROP INDEX sets_summarised",
    R"(CREATE INDEX sets_summarised ON sets (
        serial, started, verdict, progress_at, temperatures, temperatures_passed, temperature_readings,
        failure_kind))",
    "DROP INDEX sets_listed_by_verdict",
    R"(CREATE INDEX sets_listed_by_verdict ON sets (
        verdict, started, run_uuid, name, line, serial, port, ended, failure, progress_state,
        progress_temperature, progress_readings, progress_last_duv, progress_at, failure_kind))",
};

// Version 5: a set is keyed by its run and a set id unique in the run, no longer by its
// name: a fixture that calibrates set after set all shift gives each its own id (the
// fixture and its sequence) under the fixture's one name, and a batch line's set id is
// its name. The old key column becomes the set id, so that every key and reference to
// it follows without rebuilding a table, and the name is kept beside it; every table
// keyed by the set names it by its id. The listing's index holds the id too.
const std::vector<std::string> version5 = {
    "ALTER TABLE sets RENAME COLUMN name TO set_id",
    "ALTER TABLE sets ADD COLUMN name TEXT NOT NULL DEFAULT ''",
    "UPDATE sets SET name = set_id",
    "ALTER TABLE colour_temperatures RENAME COLUMN set_name TO set_id",
    "ALTER TABLE readings RENAME COLUMN set_name TO set_id",
    "ALTER TABLE copy_checks RENAME COLUMN set_name TO set_id",
    "ALTER TABLE learnt RENAME COLUMN set_name TO set_id",
    "DROP INDEX sets_listed_by_verdict",
    R"(CREATE INDEX sets_listed_by_verdict ON sets (
        verdict, started, run_uuid, set_id, line, serial, port, ended, failure, progress_state,
        progress_temperature, progress_readings, progress_last_duv, progress_at, failure_kind, name))",
};

}  // namespace

const char* StoreSchema::versionTable() {
    return "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)";
}

const std::vector<std::string>& StoreSchema::migration(int version) {
    static_assert(ResultsStore::schemaVersion == 5, "a new schema version needs its migration here");
    if (version == 1) return version1;
    if (version == 2) return version2;
    if (version == 3) return version3;
    if (version == 4) return version4;
    if (version == 5) return version5;
    throw std::out_of_range("no migration to schema version " + std::to_string(version));
}
