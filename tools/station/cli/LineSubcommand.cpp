/*
 * Registers the line command, which calibrates the sets of a line file together, and runs it. The
 * options are parsed into one shared LineArguments, which the returned Runner keeps until the
 * command is carried out. calibrateLine first checks the inputs, the report folder and the disk
 * room, where a fault ends as a usage error, then builds the board, the recorder, the optional
 * page and the optional learning. Last it hands these to a batch run or to a continuous run of
 * fixtures, and they stay alive on its stack until that run is over. The batch path turns its
 * endings into messages, a closing record and an exit status, while the continuous path returns
 * the status of its own run.
 */
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <iostream>
#include <optional>

#include "BoardSource.h"
#include "ContinuousRun.h"
#include "LineBoard.h"
#include "LineFile.h"
#include "LineRun.h"
#include "LineServer.h"
#include "OutputRoom.h"
#include "StationLearning.h"
#include "StoreOption.h"
#include "Subcommands.h"
#include "WholeFile.h"

namespace {

// The figures in this text are written by hand: the range of --reconnect-wait repeats the check in
// addLineSubcommand, and its default is stated apart from SetReturn::defaultWait. A change in
// either place needs one here.
constexpr std::string_view lineDetails =
    "Calibrates every set of LINEFILE at once, as calibrate does one, each on a\n"
    "thread of its own with its own port, session and meter, so that a slow or\n"
    "failing set never holds up another. --port is not used: each set names its own;\n"
    "--baud, --timeout, --key-file and --unlock-file apply to every set.\n"
    "\n"
    "Options (after RECIPE):\n"
    "  --report-dir DIR  where DIR/NAME.json goes for each set (required; made when\n"
    "                    missing)\n"
    "  --reconnect-wait S  wait up to S seconds (0..86400, default 30; 0 not at\n"
    "                    all) for a set that goes away mid-run, as calibrate does\n"
    "  --measure-repeatability\n"
    "                    as calibrate's, pooled over the sets on the same kind of\n"
    "                    meter (its class when it tells one, else sim, spotread or\n"
    "                    command): a set that starts after one measured does not\n"
    "                    measure again\n"
    "  --db URL          the results store (see Results stores, below)\n"
    "  --no-db           keep the results in the reports alone\n"
    "  --learn FILE      each set starts from what the sets that passed before\n"
    "                    taught (FILE, and this run's sets that passed before it\n"
    "                    started), and each set that passes teaches FILE; without\n"
    "                    it, a line that records into a store learns in the store\n"
    "                    the same way\n"
    "  --listen ADDR:PORT  serves the line's page and its JSON API there while the\n"
    "                    line runs (as serve does; loopback unless ADDR says otherwise,\n"
    "                    with a warning; port 0: one the system picks), and says where\n"
    "                    on standard error; the line's end never waits for a client\n"
    "  --continuous      each entry of LINEFILE is a fixture that takes set after set\n"
    "                    until SIGTERM or SIGINT (see Continuous line, below)\n"
    "\n"
    "Line file (JSON): {\"sets\": [{\"name\": \"A1\", \"port\": \"PATH\",\n"
    "\"meter\": \"sim:PATH\"}, ...]}, more keys allowed, at most 1 MiB. Each set has a\n"
    "name (unique, its report's file name: 1 to 64 bytes, no \"/\" or control\n"
    "character, not \".\" or \"..\"), a port (unique by the device it opens),\n"
    "a meter as --meter of calibrate takes it and, with a meter other than sim, a\n"
    "\"pattern\": \"command:CMD\" (a line cannot prompt for each set's pattern),\n"
    "and may have a \"serial\" (its serial number); the file may name the line\n"
    "(\"line\": \"NAME\"). Both are 1 to 128 bytes without a control character.\n"
    "tavo-tv-sims --line-file writes such a file for its simulated sets. The line\n"
    "file, the recipe and the report folder are checked before anything is sent: a\n"
    "fault is a usage error naming the key.\n"
    "\n"
    "Output: on a terminal, a status line a set (colour temperature, readings so far,\n"
    "the latest Δu′v′, verdict), redrawn in place; otherwise each set's readings and\n"
    "outcome as calibrate prints them, each line with \"NAME: \" in front. Each failed\n"
    "set's reason also goes to standard error as \"tavo-station: NAME: reason\".\n"
    "DIR/NAME.json is calibrate's report, written whole, also when the set failed\n"
    "(a port that fails, a silent set, a meter that fails: the reason is its\n"
    "\"failure\"). With --json, every set's records (\"set\" is its name), its\n"
    "\"result\", and last a \"line-result\" record (\"set\" empty) with \"sets\",\n"
    "\"passed\", \"failed\" (the names), \"wire_failed\" (the names of the sets whose\n"
    "wire still failed after the repetitions, apart from \"failed\"), \"run\" (its UUID)\n"
    "and \"store\".\n"
    "Each set starts its row in the results store, its progress is kept there at\n"
    "most once a second, and its result goes in after its report is on disk; the\n"
    "report's \"store\" then says written, failed: REASON, refused: REASON (a\n"
    "report the store cannot take), pending (no answer within 2 s) or off (--no-db).\n"
    "The store never holds up a set: one that cannot be reached is warned of once\n"
    "and tried again at the next set; verdicts and the exit status stand. The line's\n"
    "end waits for the store at most 10 s (not after a stop signal) and says how\n"
    "many sets' results it lacks; their reports are on disk for db import.\n"
    "\n"
    "Continuous line (--continuous): each entry is a fixture, with name, port, meter\n"
    "and pattern as above (no serial) and these keys of its own: \"scanner\" (a barcode\n"
    "scanner's serial port, one line a set, 8N1 at \"scanner_baud\", default 9600; or\n"
    "\"command:CMD\", which prints the serial), \"scan_timeout\" (seconds, default 10),\n"
    "\"leave_after\" (seconds, default 3) and \"andon\" (\"command:CMD\"). Any other key\n"
    "is a usage error, but for those beginning with \"x-\" (a line controller's own).\n"
    "Each fixture, on a thread of its own, waits for a set (its start line \"cus uart\n"
    "debug test loop start\", or an answer to a challenge probe, at most one a\n"
    "second); takes its serial from the scanner (none within scan_timeout: it is\n"
    "calibrated without one, and its report's set says why in \"no_serial\");\n"
    "calibrates it as above, its set id in the run FIXTURE-N (N counting its\n"
    "sets), its report DIR/FIXTURE/<start time, UTC>-<serial>.json (anything in\n"
    "the serial but letters, digits, \".\", \"_\" and \"-\" made \"_\"; a taken name\n"
    "gets \"-2\", \"-3\"...); runs the andon as /bin/sh -c 'CMD \"$@\"' andon FIXTURE\n"
    "SERIAL VERDICT REASON, the four also in TAVO_FIXTURE, TAVO_SERIAL, TAVO_VERDICT\n"
    "and TAVO_REASON (killed after 5 s); then waits for the set to leave (no answer\n"
    "for leave_after, or its port gone). A set that leaves before its result is\n"
    "\"incomplete\", failure kind \"set-left\". A port that goes is opened again\n"
    "when it comes back (\"port gone\" meanwhile: name ports by\n"
    "/dev/serial/by-path/, which a replug keeps); a meter that will not open is\n"
    "tried again after a pause that doubles up to 30 s while the set is there.\n"
    "SIGHUP reads LINEFILE again: new fixtures start, removed ones finish their set\n"
    "and stop, and a file at fault keeps the fixtures as they were.\n"
    "Each fixture's state is on the board and, as \"state\", in /api/line.\n"
    "\n"
    "Exit status:\n"
    "  0  every set passed and its report was written\n"
    "  1  a set failed, whatever the cause: its port, a silence, its meter, its\n"
    "     verdict\n"
    "  2  usage: the command line, the line file, the recipe, the report folder, a\n"
    "     key or unlock file, a --learn FILE that is not a learn file, a report\n"
    "     that is no file (a folder, a device, a FIFO) or is the --learn FILE, the\n"
    "     report folder or a SQLite store's without room for what the sets will\n"
    "     write, a --listen address that cannot be served (\"address in use\":\n"
    "     another server holds it)\n"
    "  128+N  stopped by signal N: every set stops at its next wait, the reports are\n"
    "     written, the ports restored";

// What `line` was given.
struct LineArguments {
    // Kept as a path because a continuous run is given it beside the parsed file: SIGHUP has the
    // file read again.
    std::string lineFile;
    std::string recipe;
    std::string reportDir;
    // A batch run gets this flag itself; for a continuous run it decides whether a repeatability
    // pool is handed over.
    bool measureRepeatability = false;
    // Whole seconds in a plain unsigned, so that the option parser can fill and range-check it;
    // calibrateLine makes it a duration again when it builds the batch run.
    unsigned reconnectWait = SetReturn::defaultWait.count();
    StoreOption store;
    // When empty, learning goes through the results store instead, unless the store is off.
    std::string learn;
    std::string listen;  // empty: no page
    // Decides how the entries of the line file are read, whether the report of each set is checked
    // beforehand, and which of the two runs is started.
    bool continuous = false;
};

// The folder for the reports, made when missing, and proved to take files.
std::string reportFolder(const std::string& path) {
    // With an error_code a file system fault is not thrown but becomes a usage error with the
    // system's reason. A folder that is there already is no error.
    std::error_code failed;
    std::filesystem::create_directories(path, failed);
    // The second test is for a path that gave no error and still is no folder; failed is then
    // clear, and the message goes without a reason.
    if (failed || !std::filesystem::is_directory(path))
        Invocation::usage("--report-dir " + path + ": cannot be made a folder" +
                          (failed ? ": " + failed.message() : ""));
    // A folder that exists may still refuse new files, so that is proved separately, with a name
    // inside it.
    Invocation::proveWritable("--report-dir", path, path + "/.tavo-station-XXXXXX");
    return path;
}

// Every set's report and the learn file, checked before any set is reached
// (WholeFile::check): none may be other than a file, nor two be one file.
void checkOutputFiles(const LineArguments& arguments, const std::vector<LineFile::Set>& sets,
                      const std::string& reportDir) {
    // Each entry pairs a path with the option it came from, so that a fault can be laid to
    // --report-dir or to --learn.
    std::vector<WholeFile::Output> outputs;
    outputs.reserve(sets.size() + 1);
    for (const LineFile::Set& set : sets)
        outputs.push_back({"--report-dir", LineRun::reportPath(reportDir, set)});
    // The learn file goes into the same list as the reports so that it is compared with them too;
    // the one extra place reserved above is for it.
    if (!arguments.learn.empty()) outputs.push_back({"--learn", arguments.learn});
    try {
        WholeFile::check(outputs);
    } catch (const WholeFileError& error) {
        Invocation::usage(error.what());
    }
}

// Room for what the run writes (a report a set, and the sets' rows in a SQLite store),
// checked before any set is touched: a disk that fills mid-line would lose results.
void checkRoom(const LineArguments& arguments, const Recipe& recipe, const std::string& reportDir,
               std::size_t sets) {
    // The needs are gathered first and checked together, because check() adds up those on one file
    // system. With 1 GB free, 600 MB of reports and a 500 MB store would each fit alone, but their
    // sum of 1.1 GB is refused.
    OutputRoom room;
    // The size is an upper estimate for each set. If a recipe allows 100 readings and its
    // canonical text has 1000 bytes, a report counts as 8192 + 2000 + 102400 = 112592 bytes, and
    // ten sets need about 1.1 MB.
    room.need("--report-dir", reportDir, sets * OutputRoom::reportBytes(recipe));
    // An empty path, when there is no SQLite store, adds nothing. Otherwise the room is looked up
    // for the folder of the database file, and the journal is counted once, not for each set.
    room.needStore(arguments.store.sqlitePath(), recipe, sets);
    room.check();
}

// The status lines are redrawn in place only on the program's own terminal.
bool onTerminal(const Invocation& call) {
    // All three conditions are needed. A JSON log wants no redrawn lines, call.out may write to
    // some other buffer while standard output is still a terminal, and isatty turns down a pipe or
    // a file.
    return !call.log && call.out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO) == 1;
}

// The line's page, served before the store or any set is touched: an address that cannot
// be served refuses the line as its other arguments do.
void servePage(std::optional<LineServer>& server, LineSource& source, const std::string& listen,
               const Invocation& call) {
    try {
        // Built inside the caller's optional, so the page stays up after this function returns. In
        // calibrateLine the source is declared before the server and is therefore destroyed after
        // it.
        server.emplace(source, listen, call.err);
    } catch (const StationError& error) {
        // Only a port failure is laid to the address given; other errors go on up with their own
        // status.
        if (error.status() != ExitStatus::PortFailure) throw;
        Invocation::usage(error.what());
    }
    // The URL is asked of the server, since with port 0 the text of --listen does not tell the
    // port in use. The flush makes it visible before the run starts.
    call.err << Invocation::programName << ": the line's page: " << server->url() << "\n" << std::flush;
}

// The order of steps matters: files, recipe, report folder and room come first, then the page,
// then the learn file, and only then the run. A check moved behind the run's start could refuse
// the command after sets have already been changed.
int calibrateLine(const LineArguments& arguments, const Invocation& call) {
    // Read once for the whole line: the same secrets go to each set of either run.
    const StationSecrets secrets = call.secrets();
    // The two kinds of entry allow different keys, such as a scanner for a fixture or a serial for
    // a set of a batch, so the loader must know which it is reading.
    const LineFile file = LineFile::load(
        arguments.lineFile, arguments.continuous ? LineFile::Entries::Fixtures : LineFile::Entries::Batch);
    // A reference into file, which therefore has to outlive each use of sets below.
    const std::vector<LineFile::Set>& sets = file.sets;
    const Recipe recipe = Invocation::recipe(arguments.recipe);
    const std::string reportDir = reportFolder(arguments.reportDir);
    // A fixture's reports go into a folder of its own, each under a name of its own.
    if (!arguments.continuous) checkOutputFiles(arguments, sets, reportDir);
    checkRoom(arguments, recipe, reportDir, sets.size());
    // One identity serves the page, the learning, the run and the closing record, so that what
    // they put out belongs to the same run.
    const RunIdentity identity(recipe, file.line, TAVO_STATION_VERSION);
    std::vector<std::string> names;
    names.reserve(sets.size());
    for (const LineFile::Set& set : sets) names.push_back(set.name);
    LineBoard board(call.people(), names, recipe, onTerminal(call));
    // The recorder opens its store at the run's first write, after the page is bound.
    const std::unique_ptr<ResultsRecorder> recorder = arguments.store.recorder(call, reportDir);
    // The recorder is used without a null test from here on: it has to exist even with --no-db,
    // when its off() says that nothing is stored.
    BoardSource source(board, sets, identity, *recorder);
    std::optional<LineServer> server;
    if (!arguments.listen.empty()) servePage(server, source, arguments.listen, call);
    // A learn file wins over the store when both are there. With neither, this stays unset and the
    // runs are given a null pointer.
    std::optional<StationLearning> learning;
    if (!arguments.learn.empty()) {
        try {
            learning.emplace(recipe, arguments.learn);
        } catch (const LearnFileError& error) {
            // No set has been reached yet, so a file that is no learn file can still be refused as
            // a usage error.
            Invocation::usage(std::string("--learn ") + error.what());
        }
    } else if (!recorder->off()) {
        learning.emplace(recipe, *recorder, identity.uuid());
    }
    // This branch leaves the function. The reasons, the closing record and the count further down
    // belong to a batch, whose sets are known beforehand.
    if (arguments.continuous) {
        // Both objects are shared by the fixtures through line, so they are declared before it and
        // last until run() returns. The pool exists even when repeatability is not asked for; line
        // then gets a null pointer instead of its address.
        LevelLuminance luminance;
        RepeatabilityPool repeatability;
        // The values are matched by position, so their order must follow FixtureLine's.
        const FixtureLine line{identity,
                               secrets,
                               call.options.baud,
                               call.session(),
                               reportDir,
                               learning ? &*learning : nullptr,
                               arguments.measureRepeatability ? &repeatability : nullptr,
                               luminance,
                               *recorder,
                               board,
                               call.log};
        // The run is recorded before a fixture starts. Its meter is taken from the first entry, so
        // the line file must have at least one.
        recorder->beginRun(identity.record(RunIdentity::meterOf(sets.front().meter, recipe)));
        // Returns only when the line has ended, so that the locals which line refers to are still
        // there while the fixtures work.
        return ContinuousRun(arguments.lineFile, file, line, call.err).run();
    }
    LineRun run(sets, identity, secrets,
                {call.options.baud, call.session(), reportDir, arguments.measureRepeatability,
                 learning ? &*learning : nullptr, std::chrono::seconds(arguments.reconnectWait)},
                board, call.log, *recorder);
    // The endings must come in the order of sets: the loop below pairs the two by index and would
    // otherwise lay a failure to the wrong set.
    const std::vector<SetCalibration::Ending> endings = run.run();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // An empty reason means there is no failure to tell, and the set gets no line on standard
        // error.
        const std::string why = LineBoard::whyFailed(endings[i]);
        if (!why.empty()) call.err << Invocation::programName << ": " << sets[i].name << ": " << why << "\n";
    }
    // The closing record needs the endings of all sets, so it can only follow the run.
    if (call.log) LineRun::recordLine(*call.log, sets, endings, identity, recorder->note());
    // Whatever is not Done counts as not passed, whatever the cause: with endings Done, Refused
    // and Done the line reads "2 of 3 passed".
    const auto passed =
        std::count_if(endings.begin(), endings.end(),
                      [](const SetCalibration::Ending& ending) { return ending.status == ExitStatus::Done; });
    // The line's outcome in one line, last, for the person who started it.
    call.people() << passed << " of " << sets.size() << " passed\n";
    return LineRun::exitStatus(endings);
}

}  // namespace

// Only declares the options and returns what is to be run: no file is opened and no address bound
// until the Runner is called.
Runner addLineSubcommand(CLI::App& app, StationHelp& help) {
    // CLI11 keeps references to these fields and fills them when it parses, after this function
    // has returned. They therefore live on the heap, and the copy of the pointer in the returned
    // lambda keeps them there until the run.
    auto arguments = std::make_shared<LineArguments>();
    CLI::App* line =
        help.subcommand(app, "line", "LINEFILE RECIPE --report-dir DIR",
                        "calibrate every set of a line at once", StoreOption::withHelp(lineDetails));
    // A misspelt option or a surplus word stops the command instead of being passed over.
    line->allow_extras(false);
    line->add_option("LINEFILE", arguments->lineFile, "the sets, JSON")->required();
    line->add_option("RECIPE", arguments->recipe, "the recipe, JSON")->required();
    // required() only asks that the option is there; notEmpty() also refuses an empty DIR, such as
    // an unset shell variable gives.
    line->add_option("--report-dir", arguments->reportDir, "the folder for the reports")
        ->required()
        ->check(notEmpty());
    line->add_flag("--measure-repeatability", arguments->measureRepeatability,
                   "measure the meter's repeatability on the first sets");
    // Both ends are included: 0 and 86400 are taken, 86401 is refused. When the option is left
    // out, the default in LineArguments stays.
    line->add_option("--reconnect-wait", arguments->reconnectWait,
                     "how long a set that goes away mid-run is waited for, in s (0: not at all)")
        ->type_name("S")
        ->check(CLI::Range(0U, 86400U));
    arguments->store.addWithOff(*line);
    // An empty path means "not given" to calibrateLine, so an empty FILE is refused here instead
    // of quietly turning the learn file off.
    line->add_option("--learn", arguments->learn, "the learn file")->check(notEmpty());
    // Not checked while parsing: whether an address can be served shows only when servePage sets
    // up the server.
    line->add_option("--listen", arguments->listen, "serve the line's page at ADDR:PORT")
        ->type_name("ADDR:PORT");
    line->add_flag("--continuous", arguments->continuous, "each entry a fixture taking set after set");
    return [arguments](const Invocation& call) { return calibrateLine(*arguments, call); };
}
