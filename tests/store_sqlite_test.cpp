// The SQLite engine's own faults: where its file is, who may write it, a full disk, and
// two station processes on one file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "IsoTime.h"
#include "ResultsStore.h"
#include "SampleReport.h"
#include "SetQueries.h"
#include "SqliteStore.h"
#include "StorePlace.h"
#include "TempFolder.h"

namespace {

using storetest::sampleReport;
using storetest::SampleSet;

// The child's exit status once it has ended; it is killed after two minutes (a hang).
int waitFor(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body in a child process, as the unprivileged user "nobody" when the test runs as
// root (for whom no file is read-only); its exit status.
int inChild(const std::function<int()>& body, bool unprivileged) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        ::_exit(body());
    }
    return waitFor(child);
}

std::string pathOf(const std::string& url) { return url.substr(std::string("sqlite:").size()); }

TEST(SqliteStore, AStoreThatCannotBeOpenedIsAClearError) {
    tavotest::TempFolder folder("tavo-store");
    std::ofstream(folder / "notes.db") << "these are not results\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sqlite:" + (folder / "missing/results.db"), "there is no folder"},
        {"sqlite:" + (folder / "notes.db"), "not a database"},
        {"sqlite:", "needs a file"},
        {"mysql://plant/results", "no results store"},
        {folder / "results.db", "no results store"},
    };
    for (const auto& [url, words] : cases) {
        try {
            openResultsStore(url)->storedVersion();
            ADD_FAILURE() << url << " opened";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos)
                << url << ": " << error.what();
        }
    }
    EXPECT_FALSE(std::ifstream(folder / "missing/results.db"));
}

// A store this process may only read: a file without write permission, or a file in a
// folder without it (where WAL cannot make its files).
TEST(SqliteStore, AReadOnlyStoreRefusesWritesWithAStoreError) {
    struct Case {
        const char* what;
        mode_t file, folder;
    };
    for (const Case& test : {Case{"read-only file", 0444, 0777}, Case{"read-only folder", 0666, 0555}}) {
        SCOPED_TRACE(test.what);
        tavotest::TempFolder folder("tavo-store");
        const std::string path = folder / "results.db";
        {
            auto store = openResultsStore("sqlite:" + path);
            store->migrate();
            ASSERT_TRUE(store->finishSet(sampleReport({.name = "before"})));
        }
        ASSERT_EQ(::chmod(path.c_str(), test.file), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), test.folder), 0);
        const int status = inChild(
            [&] {
                try {
                    auto store = openResultsStore("sqlite:" + path);
                    store->finishSet(sampleReport({.name = "after"}));
                    return 1;
                } catch (const StoreError&) {
                    return 0;
                } catch (...) {
                    return 2;
                }
            },
            true);
        ::chmod(folder.path().c_str(), 0700);
        EXPECT_EQ(status, 0) << "1: written, 2: not a StoreError, above 128: a crash";
        auto store = openResultsStore("sqlite:" + path);
        EXPECT_EQ(store->sets({}).size(), 1U);
    }
}

// A full disk, as SQLite sees it: every connection of this process may grow the file to
// no more than fullAt pages.
int fullAt = 0;
int limitPages(sqlite3* db, const char**, const sqlite3_api_routines*) {
    const std::string pragma = "PRAGMA max_page_count = " + std::to_string(fullAt);
    return sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
}

TEST(SqliteStore, AFullStoreRefusesTheSetAndStaysWhole) {
    const auto place = storetest::sqlitePlace();
    auto store = openResultsStore(place->url());
    store->migrate();
    ASSERT_TRUE(store->finishSet(sampleReport({.name = "before"})));
    store.reset();
    fullAt = static_cast<int>(place->count("PRAGMA page_count"));
    // SQLite's way of running code on every connection it opens; its type is erased.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&limitPages));  // NOLINT
    nlohmann::json big = sampleReport({.name = "after"});
    for (int i = 0; i < 200; ++i)
        big["colour_temperatures"][0]["path"].push_back(big["colour_temperatures"][0]["path"][0]);
    try {
        openResultsStore(place->url())->finishSet(big);
        ADD_FAILURE() << "a full store took the set";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("full"), std::string::npos) << error.what();
    }
    sqlite3_reset_auto_extension();
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 1);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM readings WHERE set_id = 'after'"), 0);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    store = openResultsStore(place->url());
    EXPECT_TRUE(store->report(sampleReport()["run"]["uuid"], "before"));
    EXPECT_TRUE(store->finishSet(big));
}

TEST(SqliteStore, TwoProcessesWritingIntoOneFileLoseNoRow) {
    constexpr int perProcess = 60;
    const auto place = storetest::sqlitePlace();
    openResultsStore(place->url())->migrate();
    // No connection is open across the fork: each process opens its own.
    auto writer = [&](int process) {
        try {
            auto store = openResultsStore(place->url());
            RunRecord run;
            run.uuid = "run-" + std::to_string(process);
            run.started = IsoTime::now();
            run.stationHost = "pc-" + std::to_string(process);
            run.recipeText = "{}";
            run.recipeDigest = "sha256:0";
            run.toolVersion = "0.9.0";
            run.meterKind = "simulated";
            store->beginRun(run);
            for (int i = 0; i < perProcess; ++i) {
                SetRow set;
                set.runUuid = run.uuid;
                set.name = "S" + std::to_string(i);
                set.started = IsoTime::now();
                store->beginSet(set);
                if (!store->finishSet(sampleReport({.runUuid = run.uuid, .name = set.name}))) return 1;
            }
            store->endRun(run.uuid, IsoTime::now());
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "process %d: %s\n", process, error.what());
            return 1;
        }
    };
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(writer(process));
        children.push_back(child);
    }
    for (const pid_t child : children) EXPECT_EQ(waitFor(child), 0);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets WHERE ended IS NOT NULL"), 2 * perProcess);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM colour_temperatures"), 2 * 2 * perProcess);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM line_runs WHERE ended IS NOT NULL"), 2);
}

TEST(SqliteStore, TheStoreIsKeptInWriteAheadLogMode) {
    const auto place = storetest::sqlitePlace();
    openResultsStore(place->url())->migrate();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(pathOf(place->url()).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The query plan of a statement, a line a step.
std::string planOf(const std::string& url, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(pathOf(url).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr),
              SQLITE_OK);
    std::string plan;
    while (sqlite3_step(statement) == SQLITE_ROW)
        plan.append(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))).append("\n");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return plan;
}

// A listing by verdict, newest first, and the summary's read of the sets both come from
// an index alone: no page of the table, where each set's report lies (the sets' totals
// after it), and no sort. The statements are the engine's own.
TEST(SqliteStore, AListingByVerdictAndTheSummaryReadTheSetsFromAnIndexAlone) {
    const auto place = storetest::sqlitePlace();
    openResultsStore(place->url())->migrate();
    SetQuery failed;
    failed.verdict = "fail";
    const std::string listing = planOf(place->url(), SetQueries(failed, SqliteStore::dialect).sets().sql);
    EXPECT_NE(listing.find("COVERING INDEX sets_listed_by_verdict"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("TEMP B-TREE"), std::string::npos) << listing;
    // As the engine streams it, but with the columns selected plainly: this connection
    // has no row feed.
    SqlDialect plain = SqliteStore::dialect;
    plain.streamed = [](const std::string& columns) { return columns; };
    const std::string summary = planOf(place->url(), SetQueries({}, plain).summarySets().sql);
    EXPECT_NE(summary.find("COVERING INDEX sets_summarised"), std::string::npos) << summary;
}

}  // namespace
