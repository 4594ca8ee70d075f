// tavo-station db: the store's tables made and checked, and reports imported from their
// folders, as a line's engineer runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "AnnouncedPort.h"
#include "ChildProcess.h"
#include "PostgresPlace.h"
#include "SampleReport.h"
#include "StorePlace.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using storetest::sampleReport;
using testing::HasSubstr;

// Puts "db" in front of the given arguments, so db({"check"}) starts the station program with db
// check. Nothing is asserted here: the caller looks at the status and the two outputs itself.
toolstest::RunResult db(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"db"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return toolstest::run(TAVO_STATION_PROGRAM, command);
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement and a
// program started on the next line reads the whole text. An existing file is replaced, which lets
// a test write the same report again. The folder has to exist already, since a stream that fails
// to open says nothing.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A run UUID of its own for each report of a test that imports into one store.
struct RunUuids {
    // The count lives as long as the process, so the numbers go on from one test to the next: the
    // first call gives 00000000-0000-4000-8000-000000000001. The text is 36 characters and its
    // terminator, within the 40 of the buffer, and an unsigned of 32 bits has at most 10 digits,
    // so the last group stays at 12.
    static std::string next() {
        static unsigned count = 0;
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012u", ++count);
        return uuid;
    }
};

// Takes one store through its states in order: no file, just made, then marked as newer than this
// build. A missing store is reported among the errors, while what check finds in an existing one
// is on its output, so the assertions look at different streams.
TEST(ToolsDb, CheckSaysWhetherTheStoreIsCurrent) {
    const auto place = storetest::sqlitePlace();
    auto check = db({"check", "--db", place->url()});
    EXPECT_EQ(check.status, 2) << check.err;
    EXPECT_NE(check.err.find("no such store"), std::string::npos) << check.err;
    EXPECT_EQ(db({"init", "--db", place->url()}).status, 0);
    check = db({"check", "--db", place->url()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("current"), std::string::npos) << check.out;
    // Version 99 lies far above the 5 that init writes, so the file looks like the store of a
    // later station. From here check has to answer 2 again, and migrate has to refuse with 1
    // instead of working on tables it does not know.
    place->execute("INSERT INTO schema_version VALUES (99, '2030-01-01T00:00:00.000Z')");
    check = db({"check", "--db", place->url()});
    EXPECT_EQ(check.status, 2) << check.err;
    EXPECT_NE(check.out.find("newer"), std::string::npos) << check.out;
    const auto migrate = db({"migrate", "--db", place->url()});
    EXPECT_EQ(migrate.status, 1);
    EXPECT_NE(migrate.err.find("newer"), std::string::npos) << migrate.err;
}

// XDG_DATA_HOME of this process for as long as it lives, as the tools it starts see it.
class DataHome {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv
    // returned may no longer hold it afterwards.
    explicit DataHome(const std::string& path) {
        const char* before = std::getenv("XDG_DATA_HOME");
        if (before) previous_ = before;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    // Tests of one process share its environment, so the state before has to come back exactly: a
    // variable that was not set is removed again, not left behind as an empty one.
    ~DataHome() {
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    // A copy would put the old value back when it is destroyed, while the original still counts on
    // its own path being set.
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    // Empty when the variable was not set at all; a variable set to an empty text is kept as an
    // empty string, and the destructor treats the two differently.
    std::optional<std::string> previous_;
};

// As calibrate, line and results: without --db, the station's own store.
TEST(ToolsDb, WithoutDbTheStationsOwnStoreIsKept) {
    // Declared before the DataHome, and so destroyed after it: the variable stops naming this
    // folder before the folder object itself goes.
    tavotest::TempFolder home("tavo-data-home");
    const DataHome dataHome(home.path());
    // The test makes no tavo-station folder in the fresh home, so init has to provide it together
    // with the file. The first check runs before that and has to name this full path in its error.
    const std::string file = home / "tavo-station/results.db";
    auto check = db({"check"});
    EXPECT_EQ(check.status, 2) << check.err;
    EXPECT_NE(check.err.find(file + ": no such store"), std::string::npos) << check.err;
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
    // The store is named outright here, unlike in the import above. Finding A1 shows that the
    // import without --db wrote into this very file, not just into some store that a later call
    // without --db would find again.
    const auto listed =
        toolstest::run(TAVO_STATION_PROGRAM, {"results", "sets", "--json", "--db", "sqlite:" + file});
    EXPECT_NE(listed.out.find(R"("name":"A1")"), std::string::npos) << "not in the file the default names";
    // The default store is current by now and would give 0, so status 2 shows that an empty value
    // is refused and does not fall back to the default. No shell is involved in the call as
    // written here; the empty string is an argument of its own.
    EXPECT_EQ(db({"check", "--db", ""}).status, 2) << "an empty --db is no store";
}

// The same two folders are imported twice into one store. The first pass has to take the three
// reports and pass over what is no report; the second has to recognise all three and still end
// with status 0, so that repeating an import is no error.
TEST(ToolsDb, ImportLoadsEveryReportOnceAndSkipsOtherFiles) {
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder first("tavo-reports"), second("tavo-reports");
    writeFile(first / "A1.json", sampleReport({.name = "A1"}).dump(2));
    writeFile(first / "A2.json", sampleReport({.name = "A2", .verdict = "fail"}).dump(2));
    // A1 and A2 keep the sample's default run and differ by name; this one gets a run UUID of its
    // own, so the store holds sets of two runs.
    writeFile(second / "B1.json",
              sampleReport({.runUuid = "0b6f3c1e-2d4a-4e8b-9c7d-5a1e3f2b4c6d", .name = "B1"}).dump(2));
    // This is valid JSON without being a report: it is mentioned among the errors but leaves the
    // status at 0. The text file beside it would not even parse, so were it read as a report the
    // import could not end with 0.
    writeFile(second / "line.json", R"({"sets": []})");
    writeFile(second / "notes.txt", "not json\n");
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);

    const auto once = db({"import", "--db", place->url(), first.path(), second.path()});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_NE(once.out.find("imported 3, skipped 0"), std::string::npos) << once.out;
    EXPECT_NE(once.err.find("line.json: not a set's report"), std::string::npos) << once.err;
    const auto twice = db({"import", "--db", place->url(), first.path(), second.path()});
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_NE(twice.out.find("imported 0, skipped 3"), std::string::npos) << twice.out;
    // Each sample report brings one set, two colour temperatures and six readings, so three
    // reports give 3, 6 and 18. Had the second import stored them again, the counts would be 6, 12
    // and 36.
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 3);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM colour_temperatures"), 6);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM readings"), 18);
}

// A continuous line's reports, DIR/FIXTURE/<start>-<serial>.json: one fixture's name,
// a set id each. The spool's folder is the recorder's, never imported.
TEST(ToolsDb, ImportLooksIntoSubfoldersButNotHiddenOnes) {
    // No db init comes before the import in this test, so the import also has to make the store it
    // writes into.
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder reports("tavo-reports");
    std::filesystem::create_directories(reports / "F1/2027");
    std::filesystem::create_directories(reports / ".spool");
    writeFile(reports / "F1/1.json", sampleReport({.name = "F1", .serial = "S1", .id = "F1-1"}).dump());
    // Two levels below the folder given, so looking into the direct subfolders alone would miss it
    // and import one report instead of two.
    writeFile(reports / "F1/2027/2.json", sampleReport({.name = "F1", .serial = "S2", .id = "F1-2"}).dump());
    writeFile(reports / ".spool/3.json", sampleReport({.name = "F1", .serial = "S3", .id = "F1-3"}).dump());
    const auto imported = db({"import", "--db", place->url(), reports.path()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_THAT(imported.out, HasSubstr("imported 2, skipped 0"));
    // The two sets share run and name and differ by set id, so both rows must be there with their
    // own ids. The count without a condition that follows shows that F1-3 from the hidden folder
    // did not come in under any name.
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets WHERE name = 'F1' AND set_id IN ('F1-1', 'F1-2')"), 2);
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 2);
}

TEST(ToolsDb, ABrokenReportIsNamedAndTheOthersAreImported) {
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder folder("tavo-reports");
    // The file stays well-formed JSON and lacks one field, so it gets past the parser and is
    // refused by the check of the report's content, whose message names the path set.ended.
    nlohmann::json broken = sampleReport({.name = "A1"});
    broken["set"].erase("ended");
    writeFile(folder / "A1.json", broken.dump());
    writeFile(folder / "A2.json", sampleReport({.name = "A2"}).dump());
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    const auto result = db({"import", "--db", place->url(), folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("A1.json: report: set.ended is missing"), std::string::npos) << result.err;
    // A1 is refused and A2 is stored, whichever is read first: one bad report does not undo or
    // stop the import of the others. That is why the status is 1 here, while a folder that does
    // not exist gives 2 in the next line.
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 1);
    EXPECT_EQ(db({"import", "--db", place->url(), folder / "missing"}).status, 2);
}

// A plant's server: the station is given its URI only, and finds the password where
// libpq looks (the test server's password file, named in PGPASSFILE).
TEST(ToolsDb, APlantsServerIsInitialisedAndImportedIntoWithOnlyItsUri) {
    // Runs init, check and two imports against a PostgreSQL store, with the same skipping of known
    // reports that the SQLite test expects.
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
    // Turns user@host into user:s3cret@host by inserting in front of the first "@". The place's
    // URI therefore has to name a user; without an "@" the insert would throw.
    withPassword.insert(withPassword.find('@'), ":s3cret");
    const auto refused = db({"check", "--db", withPassword});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("PGPASSFILE"), std::string::npos) << refused.err;
    // Both streams are searched, since the password would be given away just as well on the output
    // as in the error that points to PGPASSFILE.
    EXPECT_EQ((refused.out + refused.err).find("s3cret"), std::string::npos) << refused.err;
}

// A report cut short (a full disk) or one with a number no double holds is a report
// lost unless someone is told: each is named, and the status says so.
TEST(ToolsDb, AReportThatCannotBeReadIsNamedAndTheStatusIsOne) {
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder folder("tavo-reports");
    const std::string whole = sampleReport({.name = "A1"}).dump(2);
    // Half of the text ends inside the outermost object, whose closing brace is missing, so it
    // cannot parse whatever the sample holds.
    writeFile(folder / "A1.json", whole.substr(0, whole.size() / 2));
    json huge = sampleReport({.name = "A2"});
    // The text "reads": is 8 characters long, so the position found plus 8 is the first digit of
    // the number, and that one character becomes 1e400, beyond the largest double of about
    // 1.8e308. This relies on the compact dump: the indented form puts a space after the colon and
    // the replacement would hit that.
    writeFile(folder / "A2.json", huge.dump().replace(huge.dump().find("\"reads\":") + 8, 1, "1e400"));
    writeFile(folder / "A3.json", sampleReport({.name = "A3"}).dump());
    writeFile(folder / "line.json", R"({"sets": []})");
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    // Four files add up in the summary: A3 imported, A1 and A2 refused, line.json the other file.
    // The status of 1 comes from the two refusals, as a file like line.json alone leaves it at 0.
    const auto result = db({"import", "--db", place->url(), folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("A1.json: not JSON: "));
    EXPECT_THAT(result.err, HasSubstr("A2.json: not JSON: colour_temperatures[0].reads: 1e400"));
    EXPECT_THAT(result.err, HasSubstr("line.json: not a set's report, skipped"));
    EXPECT_THAT(result.out,
                HasSubstr("imported 1, skipped 0 already in the store, 2 reports refused, 1 other file"));
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), 1);
}

// What a report from elsewhere may hold that the station never writes: each refused,
// named with what is wrong, and the set beside it imported all the same.
TEST(ToolsDb, AReportTheStationNeverWritesIsNamedAndRefused) {
    // Each case edits a sample report that would otherwise pass, and gives the text that has to
    // follow "A1.json: report: " in the errors. An edit should break one rule only, or the import
    // may name another problem first.
    const struct {
        const char* what;
        std::function<void(json&)> change;
        std::string problem;
    } cases[] = {
        {"an escape sequence in the name", [](json& r) { r["set"]["name"] = "A\x1b]0;owned\x07"; },
         "set.name holds a control character"},
        {"a screen clear in the serial", [](json& r) { r["set"]["serial"] = "SN\x1b[2J"; },
         "set.serial holds a control character"},
        {"a right-to-left override in the serial", [](json& r) { r["set"]["serial"] = "SN\u202e12"; },
         "set.serial holds a control character"},
        {"a C1 control in the line", [](json& r) { r["run"]["line"] = "L\u009b1"; },
         "run.line holds a control character"},
        {"a line end deep in a colour temperature",
         [](json& r) { r["colour_temperatures"][0]["target"]["text"] = "9300 K\n"; },
         "colour_temperatures[0].target.text holds a control character"},
        {"a control character in a key", [](json& r) { r["recipe"]["\x1b"] = 1; }, "recipe: a key holds"},
        {"a name that walks out of a folder", [](json& r) { r["set"]["name"] = "../../etc/x"; },
         R"(set.name: "../../etc/x" holds "/")"},
        {"a name too long for a file", [](json& r) { r["set"]["name"] = std::string(65, 'A'); },
         "set.name: is 65 bytes long"},
        {"an empty serial", [](json& r) { r["set"]["serial"] = ""; }, "set.serial: empty"},
        {"a line's name too long", [](json& r) { r["run"]["line"] = std::string(129, 'L'); },
         "run.line: is 129 bytes long"},
        {"a run that is SQL", [](json& r) { r["run"]["uuid"] = "'; DROP TABLE sets; --"; },
         "run.uuid: not a UUID"},
        {"a run that is almost a UUID",
         [](json& r) { r["run"]["uuid"] = "8d2c4a5e-0f6b-4c8e-9a41-3b7d2e9f1c6"; }, "run.uuid: not a UUID"},
        {"a pass with a failed colour temperature",
         [](json& r) { r["colour_temperatures"][1]["verdict"] = "fail"; }, "verdict: pass disagrees"},
        {"a pass with an incomplete copy", [](json& r) { r["copies"][1]["verdict"] = "incomplete"; },
         "verdict: pass disagrees"},
        {"a pass of a run that failed", [](json& r) { r["failure"] = "the set stopped answering"; },
         "verdict: pass disagrees"},
        {"a pass without a colour temperature", [](json& r) { r["colour_temperatures"] = json::array(); },
         "verdict: pass disagrees"},
        {"a fail of a set that passed everything", [](json& r) { r["verdict"] = "fail"; },
         "verdict: fail disagrees"},
        {"an incomplete set that passed everything", [](json& r) { r["verdict"] = "incomplete"; },
         "verdict: incomplete disagrees"},
        {"a failure of no kind the station writes", [](json& r) { r["failure_kind"] = "cable"; },
         "failure_kind is missing or not a failure kind"},
        {"a set's verdict of running", [](json& r) { r["verdict"] = "running"; },
         "verdict is missing or not a verdict"},
        {"a set that left without its failure",
         [](json& r) {
             // Changing the verdict along with the kind keeps the rule about a pass out of the
             // way, so what is left to refuse is the missing failure text.
             r["verdict"] = "incomplete";
             r["failure_kind"] = "set-left";
         },
         "verdict: a set that left before its result is incomplete, with its failure"},
        {"an unknown mode", [](json& r) { r["mode"] = "guess"; }, "mode: not calibrate or verify"},
    };
    const auto place = storetest::sqlitePlace();
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    // Counts the good reports stored so far. The store is shared by all the cases while each has a
    // new folder, so the expected number grows by one per case.
    long long sets = 0;
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        tavotest::TempFolder folder("tavo-reports");
        json report = sampleReport({.name = "A1"});
        bad.change(report);
        writeFile(folder / "A1.json", report.dump());
        // All the A2 reports go into one store under the same name. Without a run of its own, the
        // second would be skipped as already there and the count below would stop rising.
        writeFile(folder / "A2.json", sampleReport({.runUuid = RunUuids::next(), .name = "A2"}).dump());
        const auto result = db({"import", "--db", place->url(), folder.path()});
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_THAT(result.err, HasSubstr("A1.json: report: " + bad.problem));
        // The message may quote the refused value, but an escape byte in it would be acted on by
        // the terminal of whoever reads the error.
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "the refusal echoes the escape";
        // The increment comes before the comparison, so the first case expects 1, the second 2. A
        // count that stays behind means that the refusal of A1 kept A2 out.
        EXPECT_EQ(place->count("SELECT COUNT(*) FROM sets"), ++sets) << "the good report beside it";
    }
    // A calibrate names its set after its port, a path, and is taken so.
    tavotest::TempFolder folder("tavo-reports");
    // The table above has the slashes of "../../etc/x" refused; this device path also holds
    // slashes and has to be accepted. It needs a new run UUID because the store already holds the
    // sets of the cases.
    json calibrated = sampleReport({.runUuid = RunUuids::next(), .name = "/dev/ttyUSB3"});
    writeFile(folder / "calibrate.json", calibrated.dump());
    EXPECT_EQ(db({"import", "--db", place->url(), folder.path()}).status, 0);
}

// Reports of earlier stations wrote a colour temperature the run left after a move with
// a final of x 0, y 0 and no ΔE2000: they import, the level without a final reading.
TEST(ToolsDb, AnOldReportsFinalOfZerosImportsAsNone) {
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder folder("tavo-reports");
    json report = sampleReport({.name = "A1", .verdict = "fail"});
    // A reference into the report, not a copy: the changes made through it, the later one
    // included, are in the text that the next dump writes.
    json& left = report["colour_temperatures"][1];
    left["verdict"] = "incomplete";
    left["reason"] = "the run ended here: meter failed; its starting words were put back";
    for (const char* level : {"final", "final_offset"})
        left[level] = {{"x", 0}, {"y", 0}, {"duv", 0}, {"de2000", nullptr}};
    writeFile(folder / "A1.json", report.dump());
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    const auto result = db({"import", "--db", place->url(), folder.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    // The zeros have to arrive as NULL, for the gain level as well as the offset level. Stored as
    // numbers, they would look like a measured point at 0, 0.
    EXPECT_EQ(place->count("SELECT COUNT(*) FROM colour_temperatures WHERE verdict = 'incomplete' AND "
                           "gain_x IS NULL AND gain_duv IS NULL AND offset_x IS NULL"),
              1);
    // Only that form: a real reading at x 0 with no ΔE2000 is no report of the station's.
    left["final"]["x"] = 0.28;
    // A new run, so that the changed report cannot pass for the one stored above, which an import
    // would skip with status 0. The status 1 expected below then comes from the reading itself.
    report["run"]["uuid"] = RunUuids::next();
    writeFile(folder / "A1.json", report.dump());
    EXPECT_EQ(db({"import", "--db", place->url(), folder.path()}).status, 1);
}

// A store filled before its reports were checked (or by hand) may hold anything: what
// results prints shows each control character as an escape, never as one a terminal acts
// on.
TEST(ToolsDb, ResultsNeverWriteAControlCharacterRawToTheTerminal) {
    // The report goes in clean through the import, and the control characters are put in
    // afterwards with SQL, past the import's check that would refuse them.
    const auto place = storetest::sqlitePlace();
    tavotest::TempFolder folder("tavo-reports");
    writeFile(folder / "A1.json", sampleReport({.name = "A1", .serial = "SN-A1"}).dump());
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    ASSERT_EQ(db({"import", "--db", place->url(), folder.path()}).status, 0);
    // SQLite's char() takes code points: 27 is escape, 7 the bell, 8238 the right-to-left override
    // U+202E, 155 the C1 control U+009B and 127 delete. Together they are the five that the loop
    // below looks for.
    place->execute(
        "UPDATE sets SET serial = 'SN' || char(27) || ']0;owned' || char(7) || char(8238) || '1', "
        "line = 'L' || char(155) || '2J', failure = 'x' || char(127)");
    // The summary shows colour temperature targets and not serials, so it needs a control
    // character in a column of its own; the run's line is changed as well in the next statement.
    place->execute("UPDATE colour_temperatures SET target = '9300' || char(27) || '[2J K'");
    place->execute("UPDATE line_runs SET line = 'L' || char(155) || '2J'");
    const std::vector<std::vector<std::string>> commands = {{"sets"},       {"sets", "--json"},
                                                            {"show", "A1"}, {"show", "A1", "--json"},
                                                            {"summary"},    {"summary", "--json"}};
    for (const auto& command : commands) {
        std::vector<std::string> arguments = {"results"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.insert(arguments.end(), {"--db", place->url()});
        const auto result = toolstest::run(TAVO_STATION_PROGRAM, arguments);
        const std::string& out = result.out;
        SCOPED_TRACE(out);
        EXPECT_EQ(result.status, 0) << result.err;
        // The search is for UTF-8 bytes, so U+009B is the pair c2 9b and U+202E is e2 80 ae. A
        // lone 9b could also be the tail of some harmless character.
        for (const std::string raw : {"\x1b", "\x07", "\x7f", "\xc2\x9b", "\xe2\x80\xae"})
            EXPECT_EQ(out.find(raw), std::string::npos) << command[0] << " wrote a control raw";
        if (command[0] == "summary") {
            EXPECT_THAT(out, HasSubstr("9300\\u001b[2J K"));
        } else {
            EXPECT_THAT(out, HasSubstr("SN\\u001b]0;owned\\u0007\\u202e1"));
        }
        if (command.back() == "--json") {
            // The first line is parsed alone, with exceptions turned off, so a broken one comes
            // back as discarded and fails the expectation. It shows that the escaping left valid
            // JSON.
            EXPECT_FALSE(json::parse(out.substr(0, out.find('\n')), nullptr, false).is_discarded());
        }
    }
}

// What each subcommand makes of the file it is given: one that only looks never makes a
// file behind a mistyped path, none gives another application's file the station's
// tables, and import makes its store as calibrate and line do.
TEST(ToolsDb, EachSubcommandTakesOnlyTheFileItShould) {
    // The values index both kindNames and the four expectations of each case, so the order here
    // and in those two lists has to stay the same.
    enum Kind { Missing, Foreign, Empty, Station };
    const char* const kindNames[] = {"missing file", "foreign SQLite file", "empty file", "station store"};
    struct Expected {
        int status;
        std::string says;  // in its output or its errors
    };
    // Read across, check tells three situations apart: 2 for a file that is missing or foreign, 1
    // for an empty one at schema version 0, and 0 for a current store. On the station store, sets
    // has to list A0, which was there before, and import has to count only A1 as new.
    const struct {
        std::vector<std::string> command;
        Expected of[4];  // by Kind
    } cases[] = {
        {{"db", "init"},
         {{0, "now at schema version 5"},
          {1, "not a results store"},
          {0, "now at schema version 5"},
          {0, "at schema version 5 already"}}},
        {{"db", "check"},
         {{2, "no such store"}, {2, "not a results store"}, {1, "schema version 0"}, {0, "current"}}},
        {{"db", "import"},
         {{0, "imported 1"}, {1, "not a results store"}, {0, "imported 1"}, {0, "imported 1"}}},
        {{"results", "sets"}, {{1, "no such store"}, {1, "not a results store"}, {1, "db init"}, {0, "A0"}}},
    };
    tavotest::TempFolder earlier("tavo-reports"), reports("tavo-reports");
    writeFile(earlier / "A0.json", sampleReport({.name = "A0"}).dump());
    writeFile(reports / "A1.json", sampleReport({.name = "A1"}).dump());
    for (const auto& each : cases) {
        for (const Kind kind : {Missing, Foreign, Empty, Station}) {
            SCOPED_TRACE(each.command[0] + " " + each.command[1] + " on a " + kindNames[kind]);
            // A new place for each of the 16 combinations, since init and import change the file
            // they are given and the next case has to start from its own kind.
            const auto place = storetest::sqlitePlace();
            const std::string file = place->url().substr(std::string("sqlite:").size());
            if (kind == Foreign) place->execute("CREATE TABLE notes (text TEXT)");
            // SQLite opens a file of no bytes as a database without tables, so init and import may
            // fill it, while check and results have to say that the tables are missing.
            if (kind == Empty) writeFile(file, "");
            if (kind == Station) {
                ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
                ASSERT_EQ(db({"import", "--db", place->url(), earlier.path()}).status, 0);
            }
            std::vector<std::string> arguments = each.command;
            arguments.insert(arguments.end(), {"--db", place->url()});
            if (each.command[1] == "import") arguments.push_back(reports.path());
            const auto result = toolstest::run(TAVO_STATION_PROGRAM, arguments);
            EXPECT_EQ(result.status, each.of[kind].status) << result.out << result.err;
            EXPECT_NE((result.out + result.err).find(each.of[kind].says), std::string::npos)
                << result.out << result.err;
            // Limited to the commands that fail on a missing file, check and results here; init
            // and import succeed on it and are meant to make it.
            if (kind == Missing && each.of[kind].status != 0) {
                EXPECT_FALSE(std::filesystem::exists(file)) << "a file was made";
            }
            if (kind == Foreign) {
                // The table notes is the one entry in the foreign file's sqlite_master; a table or
                // index added by the station would raise the count.
                EXPECT_EQ(place->count("SELECT COUNT(*) FROM sqlite_master"), 1) << "the file was changed";
            }
        }
    }
}

// serve on a mistyped path stays up, answers 503 and makes no file; once the store is
// made, it is served.
TEST(ToolsDb, ServeOnAMissingStoreAnswers503UntilItIsMade) {
    const auto place = storetest::sqlitePlace();
    const std::string file = place->url().substr(std::string("sqlite:").size());
    // Port 0 lets the system choose a free one, so runs side by side do not collide. The number is
    // then read from the line the server announces itself with.
    toolstest::ChildProcess serve(TAVO_STATION_PROGRAM,
                                  {"serve", "--db", place->url(), "--listen", "127.0.0.1:0"});
    const int port = toolstest::announcedPort(serve, "serving .* at ");
    ASSERT_GT(port, 0) << serve.errorOutput();
    EXPECT_NE(serve.errorOutput().find("no such store"), std::string::npos) << serve.errorOutput();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    // A request that got no answer becomes status 0 with an empty body, so the comparison fails
    // with both values shown and no missing result is dereferenced.
    const auto answer = [&](const char* path) {
        const httplib::Result result = client.Get(path);
        return result ? std::make_pair(result->status, result->body) : std::make_pair(0, std::string());
    };
    EXPECT_EQ(answer("/api/health"),
              std::make_pair(503, std::string(R"({"ok":false,"store":"unreachable"})") + "\n"));
    EXPECT_EQ(answer("/api/sets").first, 503);
    // Looked at after two requests, because opening the store to answer one could make the file
    // just as well as starting up.
    EXPECT_FALSE(std::filesystem::exists(file)) << "serve made a file";
    // Another process makes the store while the server runs on. The answers of 200 that follow
    // show that it looks for the store again and needs no restart.
    ASSERT_EQ(db({"init", "--db", place->url()}).status, 0);
    EXPECT_EQ(answer("/api/health"), std::make_pair(200, std::string(R"({"ok":true,"store":"ok"})") + "\n"));
    EXPECT_EQ(answer("/api/sets").first, 200);
    serve.signal(SIGTERM);
    // SIGTERM is 15, so the expected status is 143, the number by which a shell reports a program
    // ended by that signal.
    EXPECT_EQ(serve.wait(60s), std::optional<int>(128 + SIGTERM));
}

}  // namespace
