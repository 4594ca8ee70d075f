#include <nlohmann/json.hpp>
#include <sstream>

#include "Counted.h"
#include "IsoTime.h"
#include "PlainText.h"
#include "ResultsCsv.h"
#include "ResultsPlot.h"
#include "ResultsStore.h"
#include "ResultsSummary.h"
#include "RunIdentity.h"
#include "SetJsonLine.h"
#include "StationError.h"
#include "StoreOption.h"
#include "Subcommands.h"
#include "WholeFile.h"

namespace {

constexpr std::string_view resultsDetails =
    "Reads the results store: the line's figures, its sets, one set's record, a\n"
    "spreadsheet of every colour temperature, a drawing.\n"
    "\n"
    "  results summary [--since T] [--until T] [--line NAME] [--json]\n"
    "      sets by verdict, first-pass yield (units whose first calibration passed\n"
    "      every colour temperature, a unit being a serial number or else a set\n"
    "      record), and per colour temperature its yield, readings, final Δu′v′\n"
    "      median and p95 at both levels and Cpk against each tolerance\n"
    "      ((tolerance − mean) / 3σ)\n"
    "  results sets [--verdict V] [--name GLOB] [--serial S] [--since T]\n"
    "               [--until T] [--line NAME] [--json]\n"
    "      the set records, newest first; V is pass, fail, incomplete, running or\n"
    "      abandoned (started, never ended, no progress for 30 s)\n"
    "  results show UUID|UUID/NAME|SERIAL|NAME [--json]\n"
    "      one set's whole record: its report as recorded; where a serial or a\n"
    "      name has several records, the newest, and how many others there are\n"
    "  results export --csv FILE [--since T] [--until T] [--line NAME]\n"
    "      one row a colour temperature of each ended set, with a header row; a\n"
    "      cell that would start a formula is written as text\n"
    "  results plot FILE.svg [--since T] [--until T] [--line NAME]\n"
    "      the yield per hour, each colour temperature's final Δu′v′ as a\n"
    "      histogram against its tolerance, and each word's trend over the sets\n"
    "\n"
    "Every one takes --db URL (see Results stores, below). T is UTC in ISO 8601: a\n"
    "date (2026-12-25) or a date and time (2026-12-25T19:30, ...:00, ...:00.123,\n"
    "with or without Z), on the set's start; --since from where T starts, --until\n"
    "to where it ends (--until 2026-12-25 takes in that whole day).\n"
    "With --json (here or before the subcommand) the output is JSON: summary one\n"
    "object (sets, first_pass_yield, ...), sets one object a line (name, serial,\n"
    "verdict, started, ended, line, run, port, failure), show one object (others,\n"
    "set, report).\n"
    "\n"
    "Exit status: 0 done; 1 the store could not be read, or show found no record;\n"
    "2 usage (also a FILE that is no file: a folder, a device, a FIFO, and a --db\n"
    "URL the station cannot use); export and plot write their file whole or not\n"
    "at all, 1 when it could not be written.";

// What the results subcommands were given; each takes the options it shows.
struct ResultsArguments {
    StoreOption store;
    std::string since;
    std::string until;
    std::string line;
    std::string verdict;
    std::string nameGlob;
    std::string serial;
    std::string key;
    std::string csv;
    std::string svg;
    bool json = false;
};

[[noreturn]] void failed(const std::string& message) { throw StationError(ExitStatus::Refused, message); }

// The file export or plot writes, proved fit before the store is read.
void checkOutput(const std::string& option, const std::string& path) {
    try {
        WholeFile::check({{option, path}});
    } catch (const WholeFileError& error) {
        Invocation::usage(error.what());
    }
}

// A --since or --until bound in the store's text; one that names no time is a usage
// error naming the option.
std::string storeBound(const std::string& option, const std::string& text, IsoTime::Edge edge) {
    try {
        return IsoTime::format(IsoTime::bound(text, edge));
    } catch (const IsoTimeError& error) {
        Invocation::usage(option + " " + text + ": " + error.what());
    }
}

SetQuery query(const ResultsArguments& arguments) {
    SetQuery query;
    if (!arguments.since.empty()) query.since = storeBound("--since", arguments.since, IsoTime::Edge::Start);
    if (!arguments.until.empty()) query.until = storeBound("--until", arguments.until, IsoTime::Edge::End);
    if (!query.since.empty() && !query.until.empty() && query.until <= query.since)
        Invocation::usage("--until " + arguments.until + " is before --since " + arguments.since);
    query.line = arguments.line;
    query.verdict = arguments.verdict;
    query.nameGlob = arguments.nameGlob;
    query.serial = arguments.serial;
    return query;
}

std::unique_ptr<ResultsStore> open(const ResultsArguments& arguments) {
    try {
        // Only looks: a mistyped path is no such store, never a new empty one.
        return arguments.store.open(StoreOpening::ExistingOnly);
    } catch (const StoreError& error) {
        failed("results store: " + std::string(error.what()));
    }
}

// The store holds what any report brought (an old station's, an import's): a terminal
// is shown its control characters, never made to act on them. The escapes are JSON's
// own, so JSON passes through unchanged in meaning.
std::string shown(const std::string& text) { return PlainText::visible(text); }

bool wantsJson(const ResultsArguments& arguments, const Invocation& call) {
    return arguments.json || call.log;
}

nlohmann::json setJson(const SetRow& set) {
    return {{"name", set.name},       {"id", set.idOrName()},   {"serial", set.serial},
            {"verdict", set.verdict}, {"started", set.started}, {"ended", set.ended},
            {"line", set.line},       {"run", set.runUuid},     {"port", set.port},
            {"failure", set.failure}};
}

int summary(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = query(arguments);
    const auto store = open(arguments);
    ResultsSummary figures;
    store->summaryRows(
        filter, [&](const SetBrief& set) { figures.add(set); },
        [&](const TemperatureBrief& row) { figures.add(row); });
    if (wantsJson(arguments, call)) {
        call.out << shown(figures.json().dump()) << "\n";
    } else {
        call.out << shown(figures.text());
    }
    return 0;
}

int listSets(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = query(arguments);
    const auto store = open(arguments);
    const bool json = wantsJson(arguments, call);
    std::string out;
    std::size_t count = 0;
    store->eachSet(filter, [&](const SetRow& set) {
        ++count;
        if (out.size() > 65536) {
            call.out << shown(out);
            out.clear();
        }
        if (json) {
            writeSetLine(out, set);
            return;
        }
        out.append(set.started).append("  ").append(set.ended.empty() ? std::string(24, ' ') : set.ended);
        out.append("  ").append(set.verdict);
        out.append(set.verdict.size() < 10 ? 10 - set.verdict.size() : 1, ' ').append(set.name);
        if (!set.serial.empty()) out.append(" (").append(set.serial).append(")");
        if (!set.line.empty()) out.append(" line ").append(set.line);
        out.append(" run ").append(set.runUuid);
        if (!set.failure.empty()) out.append(": ").append(set.failure);
        out += '\n';
    });
    if (!json) out.append(Counted::of(count, "set", "sets")).append("\n");
    call.out << shown(out);
    return 0;
}

// The records the key names, newest first, and what it named them by.
std::pair<std::vector<SetRow>, std::string> recordsOf(ResultsStore& store, const std::string& key) {
    const std::size_t slash = key.find('/');
    const bool runAndName = slash != std::string::npos && RunIdentity::isUuid(key.substr(0, slash));
    if (!runAndName) {
        SetQuery bySerial;
        bySerial.serial = key;
        std::vector<SetRow> found = store.sets(bySerial);
        if (!found.empty()) return {found, "serial " + key};
    }
    // A name is matched exactly, whatever pattern characters it holds; so is a run.
    std::vector<SetRow> found;
    std::string named = "name " + key;
    for (SetRow& set : store.sets(SetQuery{})) {
        if (runAndName && set.runUuid == key.substr(0, slash) &&
            (set.name == key.substr(slash + 1) || set.idOrName() == key.substr(slash + 1))) {
            found.push_back(std::move(set));
        } else if (!runAndName && (set.name == key || set.runUuid == key)) {
            if (set.runUuid == key) named = "run " + key;
            found.push_back(std::move(set));
        }
    }
    return {found, named};
}

int show(const ResultsArguments& arguments, const Invocation& call) {
    const auto store = open(arguments);
    const auto [records, named] = recordsOf(*store, arguments.key);
    if (records.empty()) failed("results show: no set record is " + arguments.key);
    const SetRow& newest = records.front();
    const std::size_t others = records.size() - 1;
    const std::optional<nlohmann::json> report = store->report(newest.runUuid, newest.idOrName());
    if (wantsJson(arguments, call)) {
        call.out << shown(nlohmann::json{{"others", others},
                                         {"set", setJson(newest)},
                                         {"report", report ? *report : nlohmann::json(nullptr)}}
                              .dump())
                 << "\n";
        return 0;
    }
    std::ostringstream text;
    text << "set " << newest.name << (newest.serial.empty() ? "" : " (serial " + newest.serial + ")")
         << " of run " << newest.runUuid << (newest.line.empty() ? "" : ", line " + newest.line) << ": "
         << newest.verdict << ", started " << newest.started
         << (newest.ended.empty() ? "" : ", ended " + newest.ended) << "\n";
    if (others > 0)
        text << "the newest of " << records.size() << " records of " << named << "; " << others << " other"
             << (others == 1 ? "" : "s") << " not shown (results sets lists them)\n";
    if (report) {
        text << report->dump(2) << "\n";
    } else {
        text << "no report: the set has not ended\n";
    }
    call.out << shown(text.str());
    return 0;
}

int exportCsv(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = query(arguments);
    checkOutput("--csv", arguments.csv);
    const auto store = open(arguments);
    const std::vector<TemperatureRow> rows = store->temperatures(filter);
    std::ostringstream text;
    ResultsCsv csv(text);
    for (const TemperatureRow& row : rows) csv.add(row);
    try {
        WholeFile::write(arguments.csv, text.str());
    } catch (const WholeFileError& error) {
        failed(error.what());
    }
    call.people() << "csv: " << arguments.csv << " (" << rows.size() << " rows)\n";
    return 0;
}

int plot(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = query(arguments);
    checkOutput("results plot", arguments.svg);
    const auto store = open(arguments);
    ResultsPlot drawing;
    for (const SetRow& set : store->sets(filter)) drawing.add(set);
    for (const TemperatureRow& row : store->temperatures(filter)) drawing.add(row);
    try {
        drawing.write(arguments.svg);
    } catch (const std::runtime_error& error) {
        failed(error.what());
    }
    call.people() << "plot: " << arguments.svg << "\n";
    return 0;
}

// An empty bound is a mistake (an unset variable in a script), never "no bound".
const CLI::Validator& aTime() {
    static const CLI::Validator check(
        [](const std::string& value) { return value.empty() ? std::string("needs a time") : std::string(); },
        "");
    return check;
}

void addPeriod(CLI::App& command, ResultsArguments& arguments) {
    command.add_option("--since", arguments.since, "sets started at T or later (UTC)")->check(aTime());
    command.add_option("--until", arguments.until, "sets started at T or earlier (UTC)")->check(aTime());
    command.add_option("--line", arguments.line, "the line's name");
}

CLI::App* reader(CLI::App& results, const std::string& name, const std::string& summary,
                 ResultsArguments& arguments) {
    CLI::App* command = results.add_subcommand(name, summary);
    command->allow_extras(false);
    command->footer("See \"" + std::string(Invocation::programName) + " results --help\".");
    arguments.store.add(*command);
    return command;
}

}  // namespace

Runner addResultsSubcommand(CLI::App& app, StationHelp& help) {
    auto arguments = std::make_shared<ResultsArguments>();
    CLI::App* results = help.subcommand(app, "results", "summary|sets|show|export|plot [--db URL] ...",
                                        "read the results store: figures, sets, records, CSV, SVG",
                                        StoreOption::withHelp(resultsDetails));
    results->allow_extras(false);
    results->require_subcommand(1);

    CLI::App* summaryCommand = reader(*results, "summary", "the line's figures", *arguments);
    addPeriod(*summaryCommand, *arguments);
    summaryCommand->add_flag("--json", arguments->json, "one JSON object");

    CLI::App* setsCommand = reader(*results, "sets", "the set records, newest first", *arguments);
    addPeriod(*setsCommand, *arguments);
    setsCommand->add_option("--verdict", arguments->verdict, "pass, fail, incomplete, running or abandoned")
        ->check(CLI::IsMember({"pass", "fail", "incomplete", "running", "abandoned"}));
    setsCommand->add_option("--name", arguments->nameGlob, "the set's name, a shell pattern");
    setsCommand->add_option("--serial", arguments->serial, "the set's serial number");
    setsCommand->add_flag("--json", arguments->json, "one JSON object a set");

    CLI::App* showCommand = reader(*results, "show", "one set's whole record", *arguments);
    showCommand->add_option("KEY", arguments->key, "UUID, UUID/NAME, SERIAL or NAME")->required();
    showCommand->add_flag("--json", arguments->json, "one JSON object");

    CLI::App* exportCommand = reader(*results, "export", "every colour temperature as CSV", *arguments);
    addPeriod(*exportCommand, *arguments);
    exportCommand->add_option("--csv", arguments->csv, "the CSV file")->required()->check(notEmpty());

    CLI::App* plotCommand = reader(*results, "plot", "the results drawn as SVG", *arguments);
    addPeriod(*plotCommand, *arguments);
    plotCommand->add_option("FILE", arguments->svg, "the SVG file")->required()->check(notEmpty());

    const std::vector<std::pair<CLI::App*, int (*)(const ResultsArguments&, const Invocation&)>> runners = {
        {summaryCommand, summary},
        {setsCommand, listSets},
        {showCommand, show},
        {exportCommand, exportCsv},
        {plotCommand, plot}};
    return [arguments, runners](const Invocation& call) {
        for (const auto& [command, run] : runners) {
            if (command->parsed()) {
                try {
                    return run(*arguments, call);
                } catch (const StoreError& error) {
                    failed("results store: " + std::string(error.what()));
                }
            }
        }
        Invocation::usage("results: no subcommand given");
    };
}
