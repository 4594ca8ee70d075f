/*
 * Turns the store options of a command line into a store, a recorder or a path. CLI11 writes the
 * parsed values straight into this object's fields, so the object has to outlive the parse, and
 * the methods that read those fields mean something only after it. An empty url_ or spool_ stands
 * for an option not given and leads to the defaults. When a default has no place, url() and open()
 * throw, while the spool folder and the SQLite path come back empty.
 */
#include "StoreOption.h"

#include <algorithm>
#include <filesystem>

#include "DefaultStorePath.h"
#include "ExitStatuses.h"
#include "StoreSchemes.h"

namespace {

// Column of the schemes' help, as the subcommands' option lists have it.
constexpr std::size_t helpColumn = 20;

}  // namespace

std::string StoreOption::help() {
    std::string text = "Results stores (--db URL):\n";
    for (const StoreScheme& scheme : StoreSchemes::all()) {
        std::string line = "  " + std::string(scheme.spelling);
        // Pads to column 20 but keeps at least one blank: a 10-character spelling makes 12 with
        // its indent and is filled to 20, one of 18 makes 20 and grows to 21.
        line.resize(std::max(line.size() + 1, helpColumn), ' ');
        text += line + std::string(scheme.help) + "\n";
    }
    return text +
           "Without --db, the user's own, sqlite:$XDG_DATA_HOME/tavo-station/results.db\n"
           "(~/.local/share/... when XDG_DATA_HOME is unset) when that file exists, else the\n"
           "system-wide store whose URL /etc/tavo-station/store holds when there is one, else\n"
           "the user's own, made. A PostgreSQL password comes\n"
           "from libpq's PGPASSFILE, ~/.pgpass or PGPASSWORD, never from the URL. A URL of\n"
           "none of these, one that holds a password, or a SQLite file in a folder that\n"
           "does not exist is a usage error (exit status 2), before anything is sent.";
}

std::string StoreOption::withHelp(std::string_view details) {
    std::string text(details);
    const std::size_t statuses = text.find("\n\nExit status:");
    if (statuses == std::string::npos) return text + "\n\n" + help();
    // Inserting ahead of the two line ends that were found keeps the blank line before "Exit
    // status:".
    return text.insert(statuses, "\n\n" + help());
}

CLI::Option* StoreOption::addDb(CLI::App& subcommand) {
    // CLI11 takes an empty string from a validator as acceptance and any other as the error
    // message, which ends the parse.
    return subcommand.add_option("--db", url_, "the results store: " + StoreSchemes::spellings())
        ->type_name("URL")
        ->check(CLI::Validator([](const std::string& url) { return StoreSchemes::problem(url); }, ""));
}

void StoreOption::add(CLI::App& subcommand) { addDb(subcommand); }

void StoreOption::addWithOff(CLI::App& subcommand) {
    CLI::Option* db = addDb(subcommand);
    // The option is kept so that --spool can exclude it too: --no-db goes with neither --db nor
    // --spool, while those two may be given together.
    CLI::Option* off =
        subcommand.add_flag("--no-db", off_, "keep the results in the reports alone")->excludes(db);
    subcommand
        .add_option("--spool", spool_,
                    "where results wait while the store is away (default: REPORTDIR/.spool)")
        ->type_name("DIR")
        ->excludes(off);
}

std::string StoreOption::url() const {
    if (!url_.empty()) return url_;
    try {
        return defaultStoreUrl();
    } catch (const StoreError& error) {
        // Rethrown as a StationError so that the failure carries an exit status.
        throw StationError(ExitStatus::Refused, error.what());
    }
}

std::unique_ptr<ResultsStore> StoreOption::open(StoreOpening opening) const {
    return openResultsStore(url(), opening);
}

std::unique_ptr<ResultsRecorder> StoreOption::recorder(const Invocation& call,
                                                       const std::string& reportDir) const {
    // With --no-db the recorder gets no URL, folder or error stream.
    if (off_) return std::make_unique<ResultsRecorder>();
    // The recorder finds the station's own store on its thread, warning as of any other.
    return std::make_unique<ResultsRecorder>(url_, call.err, reportDir, spoolDir(reportDir));
}

std::string StoreOption::spoolDir(const std::string& reportDir) const {
    if (!spool_.empty()) return spool_;
    if (!reportDir.empty()) return (std::filesystem::path(reportDir) / ".spool").string();
    try {
        return (std::filesystem::path(defaultStorePath()).parent_path() / "spool").string();
    } catch (const StoreError&) {
        // No place for it: the reports are the record, as the recorder warns.
        return {};
    }
}

std::string StoreOption::sqlitePath() const {
    if (off_) return {};
    // 7 is the length of "sqlite:", so "sqlite:/a/b.db" gives "/a/b.db".
    if (url_.starts_with("sqlite:")) return url_.substr(7);
    if (!url_.empty()) return {};
    try {
        return defaultStorePath();
    } catch (const StoreError&) {
        return {};
    }
}
