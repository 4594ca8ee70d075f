#include <sstream>

#include "ResultsArguments.h"
#include "ResultsCsv.h"
#include "ResultsPlot.h"
#include "ResultsRecords.h"
#include "ResultsSummary.h"
#include "SetVerdict.h"
#include "StoreOption.h"
#include "Subcommands.h"
#include "WholeFile.h"

namespace {

std::string resultsDetails() {
    return "Reads the results store: the line's figures, its sets, one set's record, a\n"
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
           "      the set records, newest first; V is " +
           SetVerdict::listed() +
           "\n"
           "      (abandoned: started, never ended, no progress for 30 s)\n"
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
}

// The file export or plot writes, proved fit before the store is read.
void checkOutput(const std::string& option, const std::string& path) {
    try {
        WholeFile::check({{option, path}});
    } catch (const WholeFileError& error) {
        Invocation::usage(error.what());
    }
}

int summary(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = arguments.query();
    const auto store = arguments.open();
    ResultsSummary figures;
    store->summaryRows(
        filter, [&](const SetBrief& set) { figures.add(set); },
        [&](const TemperatureBrief& row) { figures.add(row); });
    if (arguments.wantsJson(call)) {
        call.out << ResultsArguments::shown(figures.json().dump()) << "\n";
    } else {
        call.out << ResultsArguments::shown(figures.text());
    }
    return 0;
}

int exportCsv(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = arguments.query();
    checkOutput("--csv", arguments.csv);
    const auto store = arguments.open();
    const std::vector<TemperatureRow> rows = store->temperatures(filter);
    std::ostringstream text;
    ResultsCsv csv(text);
    for (const TemperatureRow& row : rows) csv.add(row);
    try {
        WholeFile::write(arguments.csv, text.str());
    } catch (const WholeFileError& error) {
        ResultsArguments::failed(error.what());
    }
    call.people() << "csv: " << arguments.csv << " (" << rows.size() << " rows)\n";
    return 0;
}

int plot(const ResultsArguments& arguments, const Invocation& call) {
    const SetQuery filter = arguments.query();
    checkOutput("results plot", arguments.svg);
    const auto store = arguments.open();
    ResultsPlot drawing;
    for (const SetRow& set : store->sets(filter)) drawing.add(set);
    for (const TemperatureRow& row : store->temperatures(filter)) drawing.add(row);
    try {
        drawing.write(arguments.svg);
    } catch (const std::runtime_error& error) {
        ResultsArguments::failed(error.what());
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
                                        StoreOption::withHelp(resultsDetails()));
    results->allow_extras(false);
    results->require_subcommand(1);

    CLI::App* summaryCommand = reader(*results, "summary", "the line's figures", *arguments);
    addPeriod(*summaryCommand, *arguments);
    summaryCommand->add_flag("--json", arguments->json, "one JSON object");

    CLI::App* setsCommand = reader(*results, "sets", "the set records, newest first", *arguments);
    addPeriod(*setsCommand, *arguments);
    setsCommand->add_option("--verdict", arguments->verdict, SetVerdict::listed())
        ->check(CLI::IsMember(std::vector<std::string>(SetVerdict::words.begin(), SetVerdict::words.end())));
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
        {setsCommand, ResultsRecords::list},
        {showCommand, ResultsRecords::show},
        {exportCommand, exportCsv},
        {plotCommand, plot}};
    return [arguments, runners](const Invocation& call) {
        for (const auto& [command, run] : runners) {
            if (command->parsed()) {
                try {
                    return run(*arguments, call);
                } catch (const StoreError& error) {
                    ResultsArguments::failed("results store: " + std::string(error.what()));
                }
            }
        }
        Invocation::usage("results: no subcommand given");
    };
}
