// tavo-station db: the store's tables made and checked, and reports imported from their
// folders, as a line's engineer runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "ChildProcess.h"
#include "PostgresPlace.h"
#include "SampleReport.h"
#include "StorePlace.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using storetest::sampleReport;

// Puts "db" before the arguments, so that a test lists only the subcommand and its options.
toolstest::RunResult db(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"db"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return toolstest::run(TAVO_STATION_PROGRAM, command);
}

// The stream is a temporary, closed at the end of the statement, so the file is complete before a
// station is started on it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Walks one store through three states and their check statuses: 1 without tables, 0 after init, 2
// when its version is beyond what the station knows.
TEST(ToolsDb, CheckSaysWhetherTheStoreIsCurrent) {
    const auto place = storetest::sqlitePlace();
    auto check = db({"check", "--db", place->url()});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.out.find("schema version 0"), std::string::npos) << check.out;
    EXPECT_EQ(db({"init", "--db", place->url()}).status, 0);
    check = db({"check", "--db", place->url()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("current"), std::string::npos) << check.out;
    // Needs the init above, which makes the table. Version 99 stands for a store written by a
    // later station, which the store's interface has no way to make.
    place->execute("INSERT INTO schema_version VALUES (99, '2030-01-01T00:00:00.000Z')");
    check = db({"check", "--db", place->url()});
    EXPECT_EQ(check.status, 2) << check.err;
    EXPECT_NE(check.out.find("newer"), std::string::npos) << check.out;
    // migrate refuses the newer store too, but with status 1 and its message on standard error,
    // where check used status 2 and standard output.
    const auto migrate = db({"migrate", "--db", place->url()});
    EXPECT_EQ(migrate.status, 1);
    EXPECT_NE(migrate.err.find("newer"), std::string::npos) << migrate.err;
}

// XDG_DATA_HOME of this process for as long as it lives, as the tools it starts see it.
class DataHome {
public:
    explicit DataHome(const std::string& path) {
        const char* before = std::getenv("XDG_DATA_HOME");
        // Copied into a string, since the pointer from getenv may no longer be valid after setenv.
        if (before) previous_ = before;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    // Puts back what was there before. A variable that was set but empty becomes empty again, and
    // one that was not set is removed, so later tests in this process see the environment
    // unchanged.
    ~DataHome() {
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    // A copy would restore the variable a second time, perhaps while another object still relies
    // on its own value.
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    // Empty when the variable was not set, which is not the same as set to an empty string.
    std::optional<std::string> previous_;
};

// As calibrate, line and results: without --db, the station's own store.
TEST(ToolsDb, WithoutDbTheStationsOwnStoreIsKept) {
    tavotest::TempFolder home("tavo-data-home");
    // Declared after the folder, so it is destroyed first and the variable no longer names the
    // folder when that goes.
    const DataHome dataHome(home.path());
    // The test makes neither the file nor its tavo-station folder: check has to cope without them,
    // and init has to create them.
    const std::string file = home / "tavo-station/results.db";
    auto check = db({"check"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.out.find(file + ": schema version 0"), std::string::npos) << check.out;
    const auto init = db({"init"});
    EXPECT_EQ(init.status, 0) << init.err;
    check = db({"check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find(file), std::string::npos) << check.out;
    tavotest::TempFolder reports("tavo-reports");
    writeFile(reports / "A1.json", sampleReport({.name = "A1"}).dump());
    const auto imported = db({"import", reports.path()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("imported 1"), std::string::npos) << imported.out;
    // Naming the file outright shows that the import without --db went to this very file, and not
    // to some other store that check and import agree on.
    const auto listed =
        toolstest::run(TAVO_STATION_PROGRAM, {"results", "sets", "--json", "--db", "sqlite:" + file});
    EXPECT_NE(listed.out.find(R"("name":"A1")"), std::string::npos) << "not in the file the default names";
    // An empty value is refused as a usage error and does not fall back to the default store.
    EXPECT_EQ(db({"check", "--db", ""}).status, 2) << "an empty --db is no store";
}

TEST(ToolsDb, ImportLoadsEveryReportOnceAndSkipsOtherFiles) {
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder first("tavo-reports"), second("tavo-reports");
    // A1 and A2 share the default run and differ by name, while B1 belongs to another run.
    writeFile(first / "A1.json", sampleReport({.name = "A1"}).dump(2));
    writeFile(first / "A2.json", sampleReport({.name = "A2", .verdict = "fail"}).dump(2));
    writeFile(second / "B1.json", sampleReport({.runUuid = "other-run", .name = "B1"}).dump(2));
    // Valid JSON, but not a report: it is named on standard error, yet neither changes the status
    // nor counts as skipped. Skipped counts the reports that the store already holds.
    writeFile(second / "line.json", R"({"sets": []})");
    writeFile(second / "notes.txt", "not json\n");
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);

    const auto once = db({"import", "--db", place->url(), first.path(), second.path()});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_NE(once.out.find("imported 3, skipped 0"), std::string::npos) << once.out;
    EXPECT_NE(once.err.find("line.json: not a set's report"), std::string::npos) << once.err;
    // The same folders again must add no rows, which the counts below confirm.
    const auto twice = db({"import", "--db", place->url(), first.path(), second.path()});
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_NE(twice.out.find("imported 0, skipped 3"), std::string::npos) << twice.out;
    // Three reports with two temperatures each give 6, and three path readings for each
    // temperature give 18. The reading inside a copy check is not among them.
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 3);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM colour_temperatures"), 6);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM readings"), 18);
}

TEST(ToolsDb, ABrokenReportIsNamedAndTheOthersAreImported) {
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder folder("tavo-reports");
    nlohmann::json broken = sampleReport({.name = "A1"});
    // Leaves well-formed JSON that lacks one required field, so the message has to name the field
    // as well as the file.
    broken["set"].erase("ended");
    writeFile(folder / "A1.json", broken.dump());
    writeFile(folder / "A2.json", sampleReport({.name = "A2"}).dump());
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    const auto result = db({"import", "--db", place->url(), folder.path()});
    // Status 1 means that some reports failed while the rest went in; a folder that does not exist
    // is a usage error, status 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("A1.json: report: set.ended is missing"), std::string::npos) << result.err;
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 1);
    EXPECT_EQ(db({"import", "--db", place->url(), folder / "missing"}).status, 2);
}

// A plant's server: the station is given its URI only, and finds the password where
// libpq looks (the test server's password file, named in PGPASSFILE).
TEST(ToolsDb, APlantsServerIsInitialisedAndImportedIntoWithOnlyItsUri) {
    const auto place = storetest::postgresPlace();
    tavotest::TempFolder folder("tavo-reports");
    writeFile(folder / "A1.json", sampleReport({.name = "A1"}).dump(2));
    writeFile(folder / "A2.json", sampleReport({.name = "A2", .verdict = "fail"}).dump(2));
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    const auto check = db({"check", "--db", place->url()});
    EXPECT_EQ(check.status, 0) << check.err;
    const auto once = db({"import", "--db", place->url(), folder.path()});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_NE(once.out.find("imported 2, skipped 0"), std::string::npos) << once.out;
    const auto twice = db({"import", "--db", place->url(), folder.path()});
    EXPECT_NE(twice.out.find("imported 0, skipped 2"), std::string::npos) << twice.out;
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 2);

    // A password on the command line is refused, and not repeated.
    std::string withPassword = place->url();
    // Turns user@host into user:s3cret@host. The place's URL must hold an '@', or insert throws
    // for a position past the end.
    withPassword.insert(withPassword.find('@'), ":s3cret");
    const auto refused = db({"check", "--db", withPassword});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("PGPASSFILE"), std::string::npos) << refused.err;
    // Both outputs are searched, as the password must not show up in either of them.
    EXPECT_EQ((refused.out + refused.err).find("s3cret"), std::string::npos) << refused.err;
}

}  // namespace
