/*
 * Runs the `db` subcommand, which makes, migrates, checks or fills the results store.
 * addDbSubcommand binds the command line to a shared DbArguments and returns a runner, and runDb
 * then picks check, import or migrate, the last of which serves init too. A StoreError from the
 * store becomes a StationError through refuse, except in check, which turns it into an exit status
 * of its own. An import passes the files it finds through reading, recognising, checking and
 * storing, and tallies the outcomes in one ImportCounts that decides the exit status.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Counted.h"
#include "ExitStatuses.h"
#include "JsonText.h"
#include "PlainText.h"
#include "ReportRows.h"
#include "ReportRules.h"
#include "ResultsStore.h"
#include "StoreOption.h"
#include "Subcommands.h"

namespace {

// The statuses promised here for check are the constants at the top of check(), so the two have to
// change together.
constexpr std::string_view dbDetails =
    "Keeps the tables of the results store --db names (see Results stores, below),\n"
    "the one calibrate and line record into.\n"
    "\n"
    "  init     makes the tables in an empty store, making a SQLite file that is\n"
    "           missing (the same as migrate); a file that holds tables of another\n"
    "           application is refused, \"not a results store\" (exit status 1)\n"
    "  migrate  brings a store of an older schema version to this tool's\n"
    "  check    says the store's schema version and whether it is this tool's: exit\n"
    "           status 0 when it is, 1 when it needs migrating, 2 when it is newer\n"
    "           than this tool knows, cannot be read, is not a results store, or\n"
    "           there is no such store (check never makes one)\n"
    "  import   loads the sets' reports (*.json) of each DIR and the folders in it (a\n"
    "           continuous line's DIR/FIXTURE) into the store, made or\n"
    "           migrated first as calibrate and line make it: a report whose set (its\n"
    "           run's UUID and its name) is in the store already is skipped, so a\n"
    "           second import adds nothing; other JSON files are named and skipped.\n"
    "           Only what the station writes is taken: a run's UUID, a line's set\n"
    "           names and serials by the line file's rules, a calibrate's set named\n"
    "           after its port, no control character in any text, a verdict that\n"
    "           agrees with the colour temperatures. Exit status 1, each named, when\n"
    "           a report could not be read or was refused, or the store refused.\n"
    "\n"
    "A store of a newer schema version than this tool knows is refused, and nothing\n"
    "is written into it. A store that cannot be reached is exit status 1 with the\n"
    "reason (2 for check, whose status is its answer).";

// What `db` was given.
struct DbArguments {
    // CLI::IsMember admits only the four names, and runDb relies on it: whatever is neither check
    // nor import runs migrate.
    std::string action;
    StoreOption store;
    // Empty when no DIR was given; import insists on at least one, and runDb rejects them for the
    // other actions.
    std::vector<std::string> folders;
};

// Being [[noreturn]], it lets open() end in its catch block without returning a store.
[[noreturn]] void refuse(const std::string& message) { throw StationError(ExitStatus::Refused, message); }

// init, migrate and import make a SQLite file that is missing, as calibrate and line do.
std::unique_ptr<ResultsStore> open(const DbArguments& arguments) {
    try {
        return arguments.store.open(StoreOpening::MakeMissing);
    } catch (const StoreError& error) {
        refuse(error.what());
    }
}

// The fields are taken by value so that they can be moved into the record; without --json they are
// simply dropped.
void say(const Invocation& call, const std::string& text, nlohmann::json fields) {
    call.people() << text << "\n";
    if (call.log) call.log->write("", "db", std::move(fields));
}

int migrate(const DbArguments& arguments, const Invocation& call) {
    const auto store = open(arguments);
    try {
        // Has to be read before migrate() runs, as the message and the record tell what the
        // version was.
        const int before = store->storedVersion();
        store->migrate();
        // With a schemaVersion of 4, a store found at 4 gives "is at schema version 4 already" and
        // one found at 2 gives "now at schema version 4 (was 2)".
        const std::string what = before == ResultsStore::schemaVersion
                                     ? "is at schema version " + std::to_string(before) + " already"
                                     : "now at schema version " +
                                           std::to_string(ResultsStore::schemaVersion) + " (was " +
                                           std::to_string(before) + ")";
        say(call, store->describe() + ": " + what,
            {{"action", arguments.action}, {"from", before}, {"version", ResultsStore::schemaVersion}});
    } catch (const StoreError& error) {
        refuse(error.what());
    }
    return 0;
}

// The answer is the return value, so a failure to open or read the store is caught here and never
// reaches refuse(), whose status would be confused with "older".
int check(const DbArguments& arguments, const Invocation& call) {
    constexpr int current = 0, older = 1, unusable = 2;
    int version = 0;
    // Declared outside the try block because the store is destroyed at its end, while the verdict
    // below still names it.
    std::string where;
    try {
        const auto store = arguments.store.open(StoreOpening::ExistingOnly);
        where = store->describe();
        version = store->storedVersion();
    } catch (const StoreError& error) {
        call.err << Invocation::programName << ": " << error.what() << "\n";
        if (call.log) call.log->write("", "db", {{"action", "check"}, {"problem", error.what()}});
        return unusable;
    }
    const int known = ResultsStore::schemaVersion;
    // With known at 4, a stored 4 gives 0, a stored 3 gives 1 and a stored 5 gives 2.
    const int status = version == known ? current : version < known ? older : unusable;
    const std::string verdict = status == current ? "current"
                                : status == older
                                    ? "needs `tavo-station db migrate` to version " + std::to_string(known)
                                    : "newer than this tavo-station knows (" + std::to_string(known) + ")";
    say(call, where + ": schema version " + std::to_string(version) + ", " + verdict,
        {{"action", "check"}, {"version", version}, {"known", known}, {"current", status == current}});
    return status;
}

// The *.json files of the folder and the folders in it (not those a link leads to, which
// may lead back), in the order of their paths.
std::vector<std::filesystem::path> reportsIn(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A folder that cannot be opened sets error and leaves the iterator at its end, so the loop
    // body never runs and the check after it refuses. The extension is compared exactly: "a.JSON"
    // is passed over, and so is a file named just ".json", which has no extension.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    if (error) refuse("cannot read the folder " + folder + ": " + error.message());
    // Directory iteration has no specified order; sorting makes the order of import, and of the
    // messages, the same on every run over the same files.
    std::sort(files.begin(), files.end());
    return files;
}

// The file's JSON. Throws std::runtime_error saying why it cannot be read.
nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened shows up here. An empty one does not: inserting nothing sets
    // the fail bit of text, not of in, so the empty text goes on to the parser.
    if (!in) throw std::runtime_error("cannot be read");
    try {
        return JsonText::parse(text.str());
    } catch (const JsonTextError& error) {
        // Rethrown as the one type importFile catches around reading. A key, when there is one,
        // goes in front: key "run" and problem "missing" give "not JSON: run: missing".
        throw std::runtime_error("not JSON: " + (error.key().empty() ? "" : error.key() + ": ") +
                                 error.problem());
    }
}

// Throws StoreError naming what is wrong with the report: a field missing or of the
// wrong kind, or what the station never writes.
void checkReport(const nlohmann::json& document) {
    const ReportRows rows(document);
    const std::string problem = ReportRules::problem(document, rows);
    // An empty string from ReportRules::problem means the report is accepted.
    if (!problem.empty()) throw StoreError("report: " + problem);
}

// What an import did, file by file.
struct ImportCounts {
    // A file that importFile returns from has raised exactly one of these, so after a complete
    // import they add up to the number of files visited.
    unsigned imported = 0, present = 0, others = 0, refused = 0;
};

void importFile(const std::filesystem::path& file, ResultsStore& store, ImportCounts& counts,
                const Invocation& call) {
    // Only prints; each caller still has to raise its own counter and return.
    const auto skip = [&](const std::string& why) {
        // A folder anyone may fill may hold a file name a terminal would act on.
        call.err << Invocation::programName << ": " << PlainText::visible(file.string(), false) << ": " << why
                 << ", skipped\n";
    };
    nlohmann::json document;
    try {
        document = readJson(file);
    } catch (const std::runtime_error& error) {
        // A report cut short (a full disk, say) is a report lost unless someone is told.
        skip(error.what());
        ++counts.refused;
        return;
    }
    // Comes before checkReport so that unrelated JSON counts among others, which leaves the exit
    // status at 0, and not among refused.
    if (!ReportRows::isReport(document)) {
        skip("not a set's report");
        ++counts.others;
        return;
    }
    // Kept apart from the try block around finishSet although both catch StoreError: here the
    // report is at fault and the import goes on with the next file, there the store is and the
    // import ends.
    try {
        checkReport(document);
    } catch (const StoreError& error) {
        skip(error.what());
        ++counts.refused;
        return;
    }
    try {
        // True means the set was added, false that the store had it already.
        if (store.finishSet(document)) {
            ++counts.imported;
        } else {
            ++counts.present;
        }
    } catch (const StoreError& error) {
        // Leaves the whole import, so the summary is never printed; the count in the message tells
        // how far it got.
        refuse(PlainText::visible(file.string(), false) + ": " + error.what() + " (" +
               std::to_string(counts.imported) + " imported before it)");
    }
}

int import(const DbArguments& arguments, const Invocation& call) {
    if (arguments.folders.empty()) Invocation::usage("db import: no DIR given");
    // Every folder is checked before the store is opened, so a mistyped one ends the run before a
    // missing SQLite file is made.
    for (const auto& folder : arguments.folders)
        if (!std::filesystem::is_directory(folder)) Invocation::usage("db import: no folder " + folder);
    const auto store = open(arguments);
    try {
        // Must come before the first finishSet, which needs the tables of this schema version. A
        // store that is current already is not migrated.
        if (store->storedVersion() < ResultsStore::schemaVersion) store->migrate();
    } catch (const StoreError& error) {
        refuse(error.what());
    }
    // Shared by all the folders: a report reached twice, through overlapping DIRs, counts once as
    // imported and once as present.
    ImportCounts counts;
    for (const auto& folder : arguments.folders)
        for (const auto& file : reportsIn(folder)) importFile(file, *store, counts, call);
    say(call,
        "imported " + std::to_string(counts.imported) + ", skipped " + std::to_string(counts.present) +
            " already in the store, " + Counted::of(counts.refused, "report", "reports") + " refused, " +
            Counted::of(counts.others, "other file", "other files") + " skipped",
        {{"action", "import"},
         {"imported", counts.imported},
         {"already_there", counts.present},
         {"not_reports", counts.others},
         {"broken_reports", counts.refused}});
    // Only refused reports matter here: 3 imported, 1 present and 2 others still give 0, as does a
    // folder with no JSON files at all.
    return counts.refused == 0 ? 0 : ExitStatuses::process(ExitStatus::Refused);
}

int runDb(const DbArguments& arguments, const Invocation& call) {
    // Checked before any action runs, so `db init somewhere` is a usage error and no store is
    // opened.
    if (arguments.action != "import" && !arguments.folders.empty())
        Invocation::usage("db " + arguments.action + " takes no DIR");
    if (arguments.action == "check") return check(arguments, call);
    if (arguments.action == "import") return import(arguments, call);
    return migrate(arguments, call);
}

}  // namespace

Runner addDbSubcommand(CLI::App& app, StationHelp& help) {
    // CLI11 keeps references to these fields and writes them when it parses, after this function
    // has returned. The runner's copy of the pointer keeps them alive, so it must not be dropped
    // before parsing.
    auto arguments = std::make_shared<DbArguments>();
    CLI::App* db =
        help.subcommand(app, "db", "init|migrate|check|import [--db URL] [DIR...]",
                        "make, migrate, check or fill the results store", StoreOption::withHelp(dbDetails));
    db->allow_extras(false);
    // Positionals fill in the order they are added, so ACTION has to precede DIR: `db import a b`
    // gives the action "import" and the folders a and b.
    db->add_option("ACTION", arguments->action, "init, migrate, check or import")
        ->required()
        ->check(CLI::IsMember({"init", "migrate", "check", "import"}));
    arguments->store.add(*db);
    db->add_option("DIR", arguments->folders, "import: folders of reports");
    return [arguments](const Invocation& call) { return runDb(*arguments, call); };
}
