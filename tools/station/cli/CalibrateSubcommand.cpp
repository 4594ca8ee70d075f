/*
 * Adds the calibrate subcommand to the command line and runs one set's calibration or audit from
 * it. addCalibrateSubcommand binds the options to a shared CalibrateArguments and returns a Runner
 * that passes them to calibrate. That function checks the recipe, output files, disk room,
 * equipment and learn file, then begins the run in the store, sets up a CalibrationJob and runs
 * it. The job's ending goes to the learning first, then to reportCalibration, which prints it and
 * gives the exit status. The run's uuid ties together its beginning, its learning in the store and
 * its end.
 */
#include <filesystem>
#include <optional>

#include "CalibrationJob.h"
#include "CalibrationReport.h"
#include "CalibrationTable.h"
#include "Equipment.h"
#include "IsoTime.h"
#include "LineFile.h"
#include "OutputRoom.h"
#include "RunIdentity.h"
#include "SetReturn.h"
#include "StationLearning.h"
#include "StopSignal.h"
#include "StoreOption.h"
#include "Subcommands.h"
#include "WholeFile.h"

namespace {

// Plain text with its figures written by hand. The range and default of --reconnect-wait, for one,
// are set in code by CLI::Range in addCalibrateSubcommand and by SetReturn::defaultWait, so a
// change there needs one here.
constexpr std::string_view calibrateDetails =
    "Calibrates the set's white balance: unlocks it, selects the recipe's\n"
    "reference source, and for each colour temperature of the recipe measures the\n"
    "white at the gain level and the grey at the offset level, setting the words\n"
    "with the direct set until both are within tolerance of the target or max_reads\n"
    "readings are spent; then copies the words to each copy_to_sources entry and\n"
    "checks each with one reading.\n"
    "\n"
    "No reply is believed unchecked: a wb-read is read twice unless the station knows\n"
    "every word it gives (set outright, or read twice), and must agree; before a pass\n"
    "every source and colour temperature written is read back against what was sent.\n"
    "A reply that fails a check is a wire fault (status 5), never data.\n"
    "\n"
    "With --verify it changes nothing (an audit, a re-test after repair): for each\n"
    "colour temperature it reads both levels at the words the set holds until the\n"
    "verdict proves them within tolerance, proves one outside it, or max_reads\n"
    "readings are spent; then reads the white on each copy_to_sources entry as the\n"
    "copy check does, without copying. No word is set.\n"
    "\n"
    "Options (after RECIPE):\n"
    "  --meter SPEC      the colour meter (required)\n"
    "  --pattern SPEC    the pattern generator, with a meter other than sim\n"
    "  --report FILE     the result as JSON\n"
    "  --plot FILE       the readings as an SVG drawing\n"
    "  --verify          judge the words the set holds; set none\n"
    "  --reconnect-wait S\n"
    "                    wait up to S seconds (0..86400, default 30; 0 not at\n"
    "                    all) for a set that goes silent or whose port goes away\n"
    "                    mid-run: once its port is back and it answers (or\n"
    "                    writes its start line), it is unlocked again and\n"
    "                    calibrated on from the words it holds, the meter\n"
    "                    opened anew\n"
    "  --measure-repeatability\n"
    "                    measure the meter's repeatability first: 5 readings of\n"
    "                    the white and 5 of the grey at the first colour\n"
    "                    temperature's starting words; the verdict counts on their\n"
    "                    95 % upper bound, never below the stated figure\n"
    "  --serial S        the set's serial number, in the report and the store\n"
    "  --line NAME       the line's name, in the report and the store\n"
    "  --db URL          the results store (see Results stores, below)\n"
    "  --no-db           keep the result in the report alone\n"
    "  --learn FILE      start from what the sets that passed before taught for\n"
    "                    this recipe (kept in FILE by its digest), and teach FILE\n"
    "                    when this set passes (see \"learn --help\"); without it,\n"
    "                    a calibration that records into a store learns in the\n"
    "                    store the same way\n"
    "\n"
    "Recipe (JSON): reference_source (0..3, as source takes it), copy_to_sources\n"
    "[0..3, ...], pattern_levels {gain, offset} (1..100 %, offset below gain),\n"
    "max_reads (2..100, both levels together), optional settle_ms (0..60000),\n"
    "meter_noise (the repeatability of a meter that cannot tell its own: σ of x and\n"
    "y at 100 cd/m², 0.00001..0.01, or \"analyser\" or \"colorimeter\"; default the\n"
    "colorimeter's, σ 0.0005) and false_pass_chance (default 0.0005, 0.000001..0.5:\n"
    "the highest chance, by that scatter, that a level passed is in truth outside\n"
    "its tolerance), and colour_temperatures [{choice (0..2, as colour-temp takes\n"
    "it), target {kelvin 4000..25000} or {x, y} (0.2..0.5), tolerance_duv {gain,\n"
    "offset} (0.0001..0.05 Δu′v′)}, ...]. The recipe is a regular file of at most\n"
    "1 MiB. A bad recipe is a usage error naming the key.\n"
    "\n"
    "    {\"reference_source\": 3, \"copy_to_sources\": [0, 1, 2],\n"
    "     \"pattern_levels\": {\"gain\": 80, \"offset\": 20}, \"max_reads\": 12,\n"
    "     \"colour_temperatures\": [{\"choice\": 0, \"target\": {\"kelvin\": 9300},\n"
    "       \"tolerance_duv\": {\"gain\": 0.001, \"offset\": 0.002}}]}\n"
    "\n"
    "Meters (--meter):\n"
    "  sim:PATH          the socket tavo-tv-sim prints as \"meter port: PATH\";\n"
    "                    it shows the patterns too\n"
    "  spotread[:ARGS]   ArgyllCMS spotread, kept open in emissive mode (-e -x);\n"
    "                    ARGS (split on blanks or commas) are added, as in\n"
    "                    spotread:-c,2,-N; $TAVO_SPOTREAD names another program\n"
    "  command:CMD       a program, run through /bin/sh for each reading, that\n"
    "                    prints \"X Y Z\" (cd/m²)\n"
    "Patterns (--pattern):\n"
    "  command:CMD       a program run with the level appended (\"CMD 80\");\n"
    "                    exit status 0 means the field is shown\n"
    "  prompt            asks on the terminal and waits for Enter (the default)\n"
    "\n"
    "Output: a line per reading (colour temperature, level, words, x, y, Δu′v′;\n"
    "a copy check's line ends in \"copy check\"); then per colour temperature its\n"
    "target, verdict, readings, final words and final readings at both levels (one\n"
    "that is the verdict's estimate, no reading of that level taken at the final\n"
    "words, says \"estimated\"); per copied source its check; the verdict; and\n"
    "where each file went; with --verify the table says verified or not verified\n"
    "for pass or fail. --report FILE holds mode (calibrate or verify), verdict,\n"
    "failure, failure_kind (not-proven, out-of-tolerance, placement, scatter, meter,\n"
    "wire, port, set-left or refused: docs/calibration.md), repetitions (the commands sent\n"
    "again), reconnections (each return of a set that went away mid-run: at,\n"
    "how: restarted, port back or answered again, waited_s), and per colour\n"
    "temperature choice, verdict (pass, fail, or\n"
    "incomplete when the run ended during it), reads (the loop's readings),\n"
    "repetitions, copy_checks, words, words_in_set (what the set holds now), final {x, y, duv}\n"
    "and every reading, and the copies; it is written also when the run fails,\n"
    "with verdict \"fail\" and the failure. It also holds run (uuid, line,\n"
    "started, station_host, tool_version, recipe_digest, meter {kind, class,\n"
    "serial}), recipe, set (name, serial, port, started, ended) and store\n"
    "(written, failed: REASON, refused: REASON, pending when the store did not\n"
    "answer within 2 s, or off with --no-db). A store that cannot be reached is\n"
    "warned of once, never holds up the calibration, and changes no verdict or exit\n"
    "status; the end waits for it at most 2 s. A meter that fails puts back the\n"
    "words the colour temperature in\n"
    "progress started from; a set that dies or a stop signal changes nothing more.\n"
    "--plot FILE draws the readings on the CIE 1976 u′v′ plane around each target\n"
    "and its tolerance circles.\n"
    "\n"
    "Exit status:\n"
    "  0  every colour temperature and every copy passed (with --verify: was\n"
    "     verified), the outputs written\n"
    "  1  one failed; or the meter or the pattern generator failed (the reason is\n"
    "     on standard error and in the report); or the set refused a command, as\n"
    "     it refuses an unlock value that is not its own; or an output could not\n"
    "     be written\n"
    "  2  usage: the command line, the recipe, a meter or pattern spec, a key or\n"
    "     unlock file, a --learn FILE that is not a learn file, an output file\n"
    "     that is no file (a folder, a device, a FIFO) or is another output too, a\n"
    "     folder of the report, the plot or a SQLite store without room for what\n"
    "     the run writes\n"
    "  3  the set stopped answering (a locked set is silent); 4 the port failed;\n"
    "     5 a reply of no known shape, or a wire fault the checks found: the run\n"
    "     ends there, the report tells what was done\n"
    "  128+N  stopped by signal N: the report is written, the port restored";

// What `calibrate` was given.
struct CalibrateArguments {
    // The path of the recipe file, not its content; calibrate has Invocation::recipe read it.
    std::string recipe;
    // The meter and pattern specs stay as typed: checkEquipment judges them, and the job gets the
    // same text.
    std::string meter;
    std::string pattern;
    // Empty stands for an option not given: checkOutputFiles passes over an empty report, plot or
    // learn path, and reportCalibration announces no file for it.
    std::string report;
    std::string plot;
    std::string learn;
    // Also rules out learning: openLearning refuses it together with --learn, and calibrate then
    // leaves the store's learning off.
    bool verify = false;
    bool measureRepeatability = false;
    // Taken as seconds by calibrate. CLI11 leaves a bound variable alone when its option is not
    // given, so this value is the default.
    unsigned reconnectWait = SetReturn::defaultWait.count();
    // Serial and line are free text that label() checks when they are given; both stay empty
    // otherwise.
    std::string serial;
    std::string line;
    StoreOption store;
};

// The folder that holds the report, as the store's warning names it.
std::string folderOf(const std::string& report) {
    // "out/r.json" gives "out" and "r.json" gives ".", the folder the process runs in; no report
    // gives empty text, so that the caller can tell it from the current folder.
    if (report.empty()) return {};
    const std::filesystem::path folder = std::filesystem::path(report).parent_path();
    return folder.empty() ? "." : folder.string();
}

// The files calibrate writes, checked before anything is sent (WholeFile::check), so
// that a whole calibration never runs only to lose its result.
void checkOutputFiles(const CalibrateArguments& arguments) {
    std::vector<WholeFile::Output> outputs;
    // The order decides the message when two options name one file: the later is refused as the
    // same file as the earlier, so --plot is reported against --report and --learn against either.
    // The pairs hold pointers, so no path is copied into the list.
    for (const auto& [option, path] :
         {std::pair{"--report", &arguments.report}, std::pair{"--plot", &arguments.plot},
          std::pair{"--learn", &arguments.learn}}) {
        if (!path->empty()) outputs.push_back({option, *path});
    }
    try {
        // The learn file is proven along with the other two, though it is written only after the
        // run, so a folder that takes no files is found before the set is touched.
        WholeFile::check(outputs);
    } catch (const WholeFileError& error) {
        // The message already begins with the option and the path, so it is passed on as it is.
        Invocation::usage(error.what());
    }
}

// Room for what the set's run writes (its report, its plot, its rows in a SQLite
// store), checked before anything is sent: a disk that fills after the calibration
// would lose its result.
void checkRoom(const CalibrateArguments& arguments, const Recipe& recipe) {
    // Every need is told to room first, and check() comes last, when it knows them all.
    OutputRoom room;
    if (!arguments.report.empty())
        room.need("--report", folderOf(arguments.report), OutputRoom::reportBytes(recipe));
    // folderOf serves the plot's path as well; its folder may differ from the report's, so each is
    // named with its own option.
    if (!arguments.plot.empty()) room.need("--plot", folderOf(arguments.plot), OutputRoom::plotBytes(recipe));
    // Called without a condition, unlike the two above: what a store without a SQLite path needs
    // is left to needStore.
    room.needStore(arguments.store.sqlitePath(), recipe, 1);
    room.check();
}

// Specs that name no equipment are a usage error, found before anything is opened.
void checkEquipment(const CalibrateArguments& arguments) {
    // Both specs go in together, the pattern possibly empty, so that Equipment can judge the pair.
    const Equipment::Check checked = Equipment::check(arguments.meter, arguments.pattern);
    if (checked.fault != Equipment::Check::None) Invocation::usage(checked.problem);
}

// The learning of --learn FILE; a file that is not a learn file is a usage error.
void openLearning(std::optional<StationLearning>& learning, const Recipe& recipe, const std::string& path,
                  bool verify) {
    // Leaves learning empty, which calibrate later reads as leave to learn in the store instead.
    if (path.empty()) return;
    // Refused rather than passed over, so that nobody takes an audit for a run that taught the
    // file.
    if (verify) Invocation::usage("--learn: --verify sets no words, so it neither learns nor teaches");
    try {
        // Built in place; if the constructor throws, the optional stays empty.
        learning.emplace(recipe, path);
    } catch (const LearnFileError& error) {
        Invocation::usage(std::string("--learn ") + error.what());
    }
}

// Prints how a calibration ended, and gives its exit status.
int reportCalibration(const SetCalibration::Ending& ending, const SetCalibration::Outputs& outputs,
                      std::ostream& out, std::ostream& err) {
    // The table goes to out, while the failure and the problems go to err, so that a script can
    // keep results and errors apart.
    CalibrationTable::print(ending.result, out);
    if (!ending.result.failure.empty())
        err << Invocation::programName << ": calibration failed: " << ending.result.failure << "\n";
    for (const std::string& problem : ending.problems)
        err << Invocation::programName << ": " << problem << "\n";
    // Announces a file only when no problem's text holds its path. A problem such as "cannot write
    // r.json: No space left on device" keeps back the line "report: r.json", so a message about an
    // output that was not written has to name its path just as it was given.
    const auto told = [&](const std::string& what, const std::string& path) {
        if (path.empty()) return;
        bool written = true;
        for (const std::string& problem : ending.problems)
            written = written && problem.find(path) == std::string::npos;
        if (written) out << what << ": " << path << "\n";
    };
    told("report", outputs.report);
    told("plot", outputs.plot);
    // The status is the ending's own; nothing printed above changes it.
    return ending.exitStatus();
}

// The order matters: what can be refused as a usage error comes before beginRun and job.run, so a
// bad command line opens no run in the store and sends the set nothing. The objects are declared
// so that each outlives those built on it: the run and the recorder before the record, the record
// before the outputs and the job.
int calibrate(const CalibrateArguments& arguments, const Invocation& call) {
    const StationSecrets secrets = call.secrets();
    const Recipe recipe = Invocation::recipe(arguments.recipe);
    checkOutputFiles(arguments);
    checkRoom(arguments, recipe);
    checkEquipment(arguments);
    // Filled at one of two places, from --learn here or from the store below; if it is still empty
    // at the end, the run neither learns nor teaches.
    std::optional<StationLearning> learning;
    openLearning(learning, recipe, arguments.learn, arguments.verify);
    const RunIdentity run(recipe, arguments.line, TAVO_STATION_VERSION);
    // The report's folder is passed for the store's warning, and is empty when there is no report.
    const std::unique_ptr<ResultsRecorder> recorder =
        arguments.store.recorder(call, folderOf(arguments.report));
    // Worked out once, so that the set's record and the run's record name the same meter.
    const RunIdentity::Meter meter = RunIdentity::meterOf(arguments.meter, recipe);
    SetRecord record(run, *recorder, {call.setName(), arguments.serial, call.options.port, meter});
    // Holds a bare pointer to record, which therefore has to stay alive until the job is done and
    // the ending is reported.
    const SetCalibration::Outputs outputs{arguments.report, arguments.plot, &record};
    recorder->beginRun(run.record(meter));
    // A learn file goes before the store: with --learn and --db together the set learns from the
    // file alone. An audit, or a recorder that is off, leaves learning empty.
    if (!learning && !arguments.verify && !recorder->off()) learning.emplace(recipe, *recorder, run.uuid());
    std::ostream& people = call.people();
    CalibrationJob job({call.setName(), call.options.port, call.options.baud, call.session(), arguments.meter,
                        arguments.pattern, outputs, std::chrono::seconds(arguments.reconnectWait)},
                       recipe, secrets, call.log);
    if (arguments.verify) job.setMode(CalibrationMode::Verify);
    // Declared outside the if, so that the pool handed to the job is still there while the job
    // runs.
    RepeatabilityPool repeatability;
    if (arguments.measureRepeatability) job.measureRepeatability(repeatability);
    // What was taught so far is taken once, before the run; this set's own words are added only by
    // teach, after it.
    if (learning) job.learnFrom(learning->now());
    // Holds people by reference and prints a line as each reading comes, so a long run shows its
    // progress.
    job.onReading([&](const CalibrationReading& reading) { people << describeReading(reading) << "\n"; });
    // Each command's own result line would bury the readings; --verbose shows them.
    if (call.options.verbose) job.showSession(people);
    SetCalibration::Ending ending = job.run();
    // teach gets the ending before it is reported and not as const, so whatever it adds there is
    // still printed and counted in the status.
    if (learning) learning->teach(ending, call.setName());
    // Fixed before the wait for the store, so a slow or silent store cannot change it; only a stop
    // signal replaces it below.
    const int status = reportCalibration(ending, outputs, people, call.err);
    // One set: its end waits for the store no longer than its result's word did, so that
    // a station calibrating set after set is not held by a store that does not answer.
    recorder->endRun(run.uuid(), IsoTime::now(), ResultsRecorder::answerWait);
    // A stop that came while the store was waited for is a stop all the same.
    return StopSignal::received() != 0 ? ExitStatuses::process(ExitStatus::Interrupted) : status;
}

const CLI::Validator& label() {
    // CLI11 takes an empty answer as accepted and other text as the error to show, which is the
    // form labelProblem's result is passed on in. Built on the first call and shared by --serial
    // and --line.
    static const CLI::Validator check([](const std::string& value) { return LineFile::labelProblem(value); },
                                      "");
    return check;
}

}  // namespace

Runner addCalibrateSubcommand(CLI::App& app, StationHelp& help) {
    // CLI11 writes into these fields when the command line is parsed, after this function has
    // returned. The Runner's copy of the pointer keeps them alive until then, so the caller must
    // hold on to the Runner while app is in use.
    auto arguments = std::make_shared<CalibrateArguments>();
    // The details go through withHelp because their --db entry sends the reader to a section on
    // results stores further down.
    CLI::App* calibrate = help.subcommand(app, "calibrate", "RECIPE --meter SPEC [OPTIONS]",
                                          "calibrate the white balance with a colour meter",
                                          StoreOption::withHelp(calibrateDetails));
    // An argument that matches no option is an error, so a mistyped one does not pass unnoticed.
    calibrate->allow_extras(false);
    calibrate->add_option("RECIPE", arguments->recipe, "the recipe, JSON")->required();
    calibrate->add_option("--meter", arguments->meter, "the colour meter")->required();
    // Neither required nor checked here: whether it can be left out is judged with the meter, in
    // checkEquipment.
    calibrate->add_option("--pattern", arguments->pattern, "the pattern generator");
    // An empty value would look the same as no option in CalibrateArguments, and the report would
    // be dropped without a word; --plot and --learn are checked for the same reason.
    calibrate->add_option("--report", arguments->report, "the JSON report")->check(notEmpty());
    calibrate->add_option("--plot", arguments->plot, "the SVG plot")->check(notEmpty());
    calibrate->add_flag("--verify", arguments->verify, "judge the words the set holds; set none");
    calibrate->add_flag("--measure-repeatability", arguments->measureRepeatability,
                        "measure the meter's repeatability before the first loop");
    // Both ends are allowed: 0 turns the waiting off, and 86400 s is one whole day.
    calibrate
        ->add_option("--reconnect-wait", arguments->reconnectWait,
                     "how long a set that goes away mid-run is waited for, in s (0: not at all)")
        ->type_name("S")
        ->check(CLI::Range(0U, 86400U));
    calibrate->add_option("--serial", arguments->serial, "the set's serial number")->check(label());
    calibrate->add_option("--line", arguments->line, "the line's name")->check(label());
    arguments->store.addWithOff(*calibrate);
    calibrate->add_option("--learn", arguments->learn, "the learn file")->check(notEmpty());
    // The leading :: is needed, as the local variable calibrate, the CLI11 subcommand, hides the
    // function of that name.
    return [arguments](const Invocation& call) { return ::calibrate(*arguments, call); };
}
