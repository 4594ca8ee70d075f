#include "StationCli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "CalibrationReport.h"
#include "CommandTable.h"
#include "Equipment.h"
#include "FactoryProtocol.h"
#include "JsonLog.h"
#include "LineBoard.h"
#include "LineFile.h"
#include "LineRun.h"
#include "Recipe.h"
#include "SerialPort.h"
#include "SetCalibration.h"
#include "Station.h"
#include "StationError.h"
#include "StationHelp.h"
#include "StationScript.h"
#include "StationSecrets.h"
#include "StopSignal.h"

namespace {

constexpr std::string_view programName = "tavo-station";

constexpr std::string_view overviewText =
    "Talks to a TV's factory console over a serial line: a USB serial adapter\n"
    "(/dev/ttyUSB0) or the port tavo-tv-sim prints as \"station port: PATH\".\n"
    "A locked set answers nothing but unlock and challenge: unlock first.\n";

constexpr std::string_view closing =
    "Output: one result line per command on standard output: \"ACK\" or \"NAK\" as the\n"
    "set answered, \"ACK N\" for colour-temp, six numbers for wb-read, \"unlocked\" or\n"
    "\"refused\" for unlock, the reply then \"verified\" or \"mismatch\" for challenge,\n"
    "\"text ...\" and \"hex ...\" for raw. Errors go to standard error, naming the port\n"
    "and the cause. The key and the unlock value are never shown.\n"
    "\n"
    "Exit status:\n"
    "  0  done (ACK; digest verified)\n"
    "  1  refused (NAK; digest mismatch; unlock value not the set's)\n"
    "  2  usage (command line, script, key file or unlock file)\n"
    "  3  no complete reply within the timeout\n"
    "  4  the port could not be opened or set up, is in use, or failed\n"
    "  5  a reply that is none of the command's reply shapes\n"
    "  128+N  stopped by signal N (SIGINT, SIGTERM, SIGHUP); the port is restored first\n"
    "calibrate adds its own meanings: see \"calibrate --help\".\n"
    "\n"
    "With --json, standard output holds only records, one JSON object a line: a\n"
    "\"command\" record for every command sent (frame, reply, status, duration), a\n"
    "\"line\" record for every script line, \"reading\", \"temperature\" and \"copy\"\n"
    "records for calibrate, and one \"result\" record at the end, also when a usage\n"
    "error or a failed port ends the run. The result lines above are not printed;\n"
    "errors still go to standard error.\n";

constexpr std::string_view runDetails =
    "Runs the subcommands of FILE in order on one open port, stopping at the first\n"
    "line that does not end as expected unless --keep-going is given. FILE - reads the\n"
    "script from standard input.\n"
    "\n"
    "Script format: one subcommand a line, written as on the command line. Blank lines\n"
    "and lines starting with '#' are skipped. A line may begin with \"expect OUTCOME\",\n"
    "OUTCOME one of ok, refused, silence, unexpected (statuses 0, 1, 3, 5); otherwise\n"
    "the line must succeed. Every line is checked before anything is sent, and every bad\n"
    "line is reported; a script without a subcommand (an empty file, only comments) is\n"
    "a usage error, \"no commands\". FILE is a regular file (not a directory, a device\n"
    "or a FIFO) of at most 1 MiB; so is standard input.\n"
    "\n"
    "    # a session\n"
    "    expect silence ping\n"
    "    unlock\n"
    "    wb-step 0 +2\n"
    "    expect refused raw --sum c9 fe 03 06 81\n"
    "    challenge 7\n"
    "\n"
    "Each line is announced as \"line N: <text>\", then its output; a line that met an\n"
    "expected failure adds \"as expected (OUTCOME)\". A line that did not is reported\n"
    "on standard error as \"FILE:N: <text>: <what happened>; expected OUTCOME\".\n"
    "Exit status: 0 when every line ended as expected, else the first failing line's\n"
    "status (5 when it succeeded against an expected failure).";

constexpr std::string_view calibrateDetails =
    "Calibrates the set's white balance: unlocks it, selects the recipe's\n"
    "reference source, and for each colour temperature of the recipe measures the\n"
    "white at the gain level and the grey at the offset level, setting the words\n"
    "with the direct set until both are within tolerance of the target or max_reads\n"
    "readings are spent; then copies the words to each copy_to_sources entry and\n"
    "checks each with one reading.\n"
    "\n"
    "Options (after RECIPE):\n"
    "  --meter SPEC      the colour meter (required)\n"
    "  --pattern SPEC    the pattern generator, with a meter other than sim\n"
    "  --report FILE     the result as JSON\n"
    "  --plot FILE       the readings as an SVG drawing\n"
    "\n"
    "Recipe (JSON): reference_source (0..3, as source takes it), copy_to_sources\n"
    "[0..3, ...], pattern_levels {gain, offset} (1..100 %, offset below gain),\n"
    "max_reads (2..100, both levels together), optional settle_ms (0..60000),\n"
    "meter_noise (the meter's repeatability, σ of x and y at 100 cd/m², default\n"
    "0.0005, 0.00001..0.01) and false_pass_chance (default 0.0005, 0.000001..0.5:\n"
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
    "Output: a line per reading (colour temperature, level, words, x, y, Δu′v′);\n"
    "then per colour temperature its target, verdict, readings, final words and\n"
    "final readings at both levels; per copied source its check; the verdict; and\n"
    "where each file went. --report FILE holds verdict, failure, and per colour\n"
    "temperature choice, verdict (pass, fail, or incomplete when the run ended\n"
    "during it), reads (the loop's readings), copy_checks, words, words_in_set\n"
    "(what the set holds now), final {x, y, duv} and every reading, and the\n"
    "copies; it is written also when the run fails, with verdict \"fail\" and the\n"
    "failure. A meter that fails puts back the words the colour temperature in\n"
    "progress started from; a set that dies or a stop signal changes nothing more.\n"
    "--plot FILE draws the readings on the CIE 1976 u′v′ plane around each target\n"
    "and its tolerance circles.\n"
    "\n"
    "Exit status:\n"
    "  0  every colour temperature and every copy passed, the outputs written\n"
    "  1  one failed; or the meter or the pattern generator failed (the reason is\n"
    "     on standard error and in the report); or the set refused a command, as\n"
    "     it refuses an unlock value that is not its own; or an output could not\n"
    "     be written\n"
    "  2  usage: the command line, the recipe, a meter or pattern spec, a key or\n"
    "     unlock file\n"
    "  3  the set stopped answering (a locked set is silent); 4 the port failed;\n"
    "     5 a reply of no known shape: the run ends there, the report tells what\n"
    "     was done\n"
    "  128+N  stopped by signal N: the report is written, the port restored";

constexpr std::string_view lineDetails =
    "Calibrates every set of LINEFILE at once, as calibrate does one, each on a\n"
    "thread of its own with its own port, session and meter, so that a slow or\n"
    "failing set never holds up another. --port is not used: each set names its own;\n"
    "--baud, --timeout, --key-file and --unlock-file apply to every set.\n"
    "\n"
    "Options (after RECIPE):\n"
    "  --report-dir DIR  where DIR/NAME.json goes for each set (required; made when\n"
    "                    missing)\n"
    "\n"
    "Line file (JSON): {\"sets\": [{\"name\": \"A1\", \"port\": \"PATH\",\n"
    "\"meter\": \"sim:PATH\"}, ...]}, more keys allowed, at most 1 MiB. Each set has a\n"
    "name (unique, its report's file name: 1 to 64 bytes, no \"/\" or control\n"
    "character, not \".\" or \"..\"), a port (unique by the device it opens),\n"
    "a meter as --meter of calibrate takes it and, with a meter other than sim, a\n"
    "\"pattern\": \"command:CMD\" (a line cannot prompt for each set's pattern).\n"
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
    "\"passed\" and \"failed\" (the names).\n"
    "\n"
    "Exit status:\n"
    "  0  every set passed and its report was written\n"
    "  1  a set failed, whatever the cause: its port, a silence, its meter, its\n"
    "     verdict\n"
    "  2  usage: the command line, the line file, the recipe, the report folder, a\n"
    "     key or unlock file\n"
    "  128+N  stopped by signal N: every set stops at its next wait, the reports are\n"
    "     written, the ports restored";

constexpr std::string_view helpDetails =
    "Prints the overview of options and subcommands, or with SUBCOMMAND what\n"
    "\"SUBCOMMAND --help\" prints.";

namespace protocol = factoryprotocol;

// The global options.
struct Settings {
    std::string port = "/dev/ttyUSB0";
    unsigned baud = protocol::lineBaud;
    unsigned timeoutMs = 1000;
    bool verbose = false;
    std::string keyFile;  // empty: the build's key
    std::string unlockFile;
    bool json = false;
};

// What `calibrate` was given.
struct CalibrateArguments {
    std::string recipe;
    std::string meter;
    std::string pattern;
    std::string report;
    std::string plot;
};

// What `line` was given.
struct LineArguments {
    std::string lineFile;
    std::string recipe;
    std::string reportDir;
};

// What `run` and `help` were given.
struct RunArguments {
    std::string script;
    bool keepGoing = false;
};

[[noreturn]] void usage(const std::string& message) { throw StationError(ExitStatus::Usage, message); }

std::string bauds() {
    std::string text;
    const std::vector<unsigned> all = SerialPort::supportedBauds();
    for (std::size_t i = 0; i < all.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::to_string(all[i]);
    }
    return text;
}

const CLI::Validator notEmpty(
    [](const std::string& value) { return value.empty() ? std::string("needs a path") : std::string(); }, "");

// The command line as CLI11 reads it. Every subcommand of the command table becomes a
// subcommand whose words the table checks; run and help have their own.
class CommandLine {
public:
    CommandLine() {
        app_.name(std::string(programName));
        app_.description(std::string(overviewText));
        app_.footer(std::string(closing));
        app_.formatter(help_);
        app_.set_help_flag("-h,--help", "this text; SUBCOMMAND --help for one subcommand");
        app_.set_version_flag("--version", std::string(programName) + " " + TAVO_STATION_VERSION,
                              "the version of this tavo-station");
        // Words CLI11 does not take are reported in the station's words: by the command
        // table for its subcommands' arguments (which its subcommands inherit), by parse()
        // for the program's.
        app_.allow_extras();
        app_.require_subcommand(0, 1);
        addOptions();
        for (const CommandSpec& command : CommandTable::all()) {
            add(command.name, command.arguments, command.summary, command.details);
        }
        run_ = add("run", "[--keep-going] FILE", "run a script of subcommands", runDetails);
        run_->allow_extras(false);
        run_->add_flag("--keep-going", runArguments_.keepGoing, "run every line, even after one failed");
        run_->add_option("FILE", runArguments_.script, "the script, or - for standard input")->required();
        addCalibrate();
        addLine();
        help_command_ = add("help", "[SUBCOMMAND]", "this text, or one subcommand's", helpDetails);
        help_command_->allow_extras(false);
        help_command_->add_option("SUBCOMMAND", topic_, "the subcommand to explain");
    }

    // Throws CLI::ParseError, or StationError (Usage) for a word no part takes.
    void parse(const std::vector<std::string>& arguments) {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app_.parse(reversed);
        const std::vector<std::string> unknown = app_.remaining();
        if (!unknown.empty()) {
            const std::string& word = unknown.front();
            usage((word.starts_with("-") ? "unknown option \"" : "unknown subcommand \"") + word + "\"");
        }
        if (app_.get_subcommands().empty()) usage("no subcommand given");
    }

    const Settings& settings() const { return settings_; }
    const CLI::App& app() const { return app_; }
    // The program's help, whichever subcommand was chosen.
    std::string overview() const {
        return help_->make_help(&app_, app_.get_name(), CLI::AppFormatMode::Normal);
    }
    const CLI::App& chosen() const { return *app_.get_subcommands().front(); }
    bool chose(const CLI::App* subcommand) const { return &chosen() == subcommand; }
    const CLI::App* runCommand() const { return run_; }
    const CLI::App* helpCommand() const { return help_command_; }
    const RunArguments& runArguments() const { return runArguments_; }
    const CLI::App* calibrateCommand() const { return calibrate_; }
    const CalibrateArguments& calibrateArguments() const { return calibrateArguments_; }
    const CLI::App* lineCommand() const { return line_; }
    const LineArguments& lineArguments() const { return lineArguments_; }
    const std::string& topic() const { return topic_; }

private:
    void addOptions() {
        app_.add_option("--port", settings_.port, "serial device (default /dev/ttyUSB0)")
            ->type_name("PATH")
            ->check(notEmpty);
        app_.add_option("--baud", settings_.baud,
                        "line speed (default " + std::to_string(protocol::lineBaud) + "): " + bauds() +
                            "; always 8N1, no flow control")
            ->type_name("N")
            ->check(CLI::IsMember(SerialPort::supportedBauds()));
        app_.add_option("--timeout", settings_.timeoutMs,
                        "how long each reply may take (default 1000, at most 3600000)")
            ->type_name("MS")
            ->check(CLI::Range(1u, 3600000u));
        app_.add_option("--key-file", settings_.keyFile,
                        "digest key: 0x........,0x........,0x........,0x........")
            ->type_name("FILE");
        app_.add_option("--unlock-file", settings_.unlockFile,
                        "unlock value: a number 0..255 (decimal or 0x..)\n"
                        "without these files, the build's own values are used;\n"
                        "files that other users can read are used with a warning")
            ->type_name("FILE");
        app_.add_flag("-v,--verbose", settings_.verbose,
                      R"(also show each frame sent ("-> hex") and each reply ("<- \"text\""))");
        app_.add_flag("--json", settings_.json,
                      "standard output holds one JSON record a line and nothing else (see below)");
    }

    void addCalibrate() {
        calibrate_ = add("calibrate", "RECIPE --meter SPEC [OPTIONS]",
                         "calibrate the white balance with a colour meter", calibrateDetails);
        calibrate_->allow_extras(false);
        calibrate_->add_option("RECIPE", calibrateArguments_.recipe, "the recipe, JSON")->required();
        calibrate_->add_option("--meter", calibrateArguments_.meter, "the colour meter")->required();
        calibrate_->add_option("--pattern", calibrateArguments_.pattern, "the pattern generator");
        calibrate_->add_option("--report", calibrateArguments_.report, "the JSON report")->check(notEmpty);
        calibrate_->add_option("--plot", calibrateArguments_.plot, "the SVG plot")->check(notEmpty);
    }

    void addLine() {
        line_ = add("line", "LINEFILE RECIPE --report-dir DIR", "calibrate every set of a line at once",
                    lineDetails);
        line_->allow_extras(false);
        line_->add_option("LINEFILE", lineArguments_.lineFile, "the sets, JSON")->required();
        line_->add_option("RECIPE", lineArguments_.recipe, "the recipe, JSON")->required();
        line_->add_option("--report-dir", lineArguments_.reportDir, "the folder for the reports")
            ->required()
            ->check(notEmpty);
    }

    CLI::App* add(std::string_view name, std::string_view arguments, std::string_view summary,
                  std::string_view details) {
        CLI::App* subcommand = app_.add_subcommand(std::string(name), std::string(summary));
        subcommand->footer(std::string(details));
        help_->setArguments(std::string(name), std::string(arguments));
        return subcommand;
    }

    std::shared_ptr<StationHelp> help_ = std::make_shared<StationHelp>();
    CLI::App app_;
    Settings settings_;
    RunArguments runArguments_;
    CalibrateArguments calibrateArguments_;
    LineArguments lineArguments_;
    std::string topic_;
    CLI::App* run_ = nullptr;
    CLI::App* calibrate_ = nullptr;
    CLI::App* line_ = nullptr;
    CLI::App* help_command_ = nullptr;
};

StationSecrets secretsFor(const Settings& settings, std::ostream& err) {
    StationSecrets secrets = StationSecrets::fromBuild();
    if (!settings.keyFile.empty()) secrets.loadKeyFile(settings.keyFile, err);
    if (!settings.unlockFile.empty()) secrets.loadUnlockFile(settings.unlockFile, err);
    return secrets;
}

Station::Options stationOptions(const Settings& settings) {
    return {std::chrono::milliseconds(settings.timeoutMs), settings.verbose};
}

std::ostream& nowhere() {
    static std::ostream stream(nullptr);
    return stream;
}

// Where results for a person go: nowhere when standard output holds the records.
std::ostream& forPeople(std::ostream& out, JsonLog* log) { return log ? nowhere() : out; }

// The set's name in the records: its port.
const std::string& setName(const Settings& settings) { return settings.port; }

void recordEnding(JsonLog* log, const Settings& settings, ExitStatus status, const std::string& problem) {
    if (log) log->write(setName(settings), "result", JsonLog::ending(status, problem));
}

int runScript(const CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err, JsonLog* log) {
    const Settings& settings = line.settings();
    StationSecrets secrets = secretsFor(settings, err);
    StationScript script = StationScript::load(line.runArguments().script, in, secrets);
    SerialPort port(settings.port, settings.baud);
    Station station(port, secrets, stationOptions(settings), forPeople(out, log));
    if (log) station.observe(log->commands(setName(settings)));
    const ExitStatus status =
        script.run(station, line.runArguments().keepGoing, forPeople(out, log), err, log, setName(settings));
    recordEnding(log, settings, status, {});
    return JsonLog::exitStatus(status);
}

int sendOne(const CommandLine& line, std::ostream& out, std::ostream& err, JsonLog* log) {
    const Settings& settings = line.settings();
    StationSecrets secrets = secretsFor(settings, err);
    std::vector<std::string> words{line.chosen().get_name()};
    const std::vector<std::string> arguments = line.chosen().remaining();
    words.insert(words.end(), arguments.begin(), arguments.end());
    Request request = CommandTable::parse(words, secrets);
    SerialPort port(settings.port, settings.baud);
    Station station(port, secrets, stationOptions(settings), forPeople(out, log));
    if (log) station.observe(log->commands(setName(settings)));
    Outcome outcome = station.perform(request);
    if (!outcome.problem.empty()) err << programName << ": " << outcome.problem << "\n";
    recordEnding(log, settings, outcome.status, outcome.problem);
    return static_cast<int>(outcome.status);
}

Recipe loadRecipe(const std::string& path) {
    try {
        return Recipe::load(path);
    } catch (const RecipeError& error) {
        usage(std::string("recipe ") + error.what());
    }
}

// Proves that a file can be made with the pattern (ending in XXXXXX), as the reports are
// written: a temporary file made beside it and removed again. Otherwise the whole
// calibration would run only to lose its result.
void proveWritable(const std::string& option, const std::string& path, std::string pattern) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) usage(option + " " + path + ": cannot be written: " + std::strerror(errno));
    ::close(fd);
    ::unlink(pattern.c_str());
}

// An output file of calibrate, checked before anything is sent: its folder must exist
// and take files. Empty: not asked for.
void checkOutputFile(const std::string& option, const std::string& path) {
    if (path.empty()) return;
    if (std::filesystem::is_directory(path)) usage(option + " " + path + ": is a folder");
    proveWritable(option, path, path + ".XXXXXX");
}

// Prints and records how a calibration ended, and gives its exit status.
int reportCalibration(const SetCalibration::Ending& ending, const SetCalibration::Outputs& outputs,
                      std::ostream& out, std::ostream& err) {
    SetCalibration::printTable(ending.result, out);
    if (!ending.result.failure.empty())
        err << programName << ": calibration failed: " << ending.result.failure << "\n";
    for (const std::string& problem : ending.problems) err << programName << ": " << problem << "\n";
    const auto told = [&](const std::string& what, const std::string& path) {
        if (path.empty()) return;
        bool written = true;
        for (const std::string& problem : ending.problems)
            written = written && problem.find(path) == std::string::npos;
        if (written) out << what << ": " << path << "\n";
    };
    told("report", outputs.report);
    told("plot", outputs.plot);
    return ending.exitStatus();
}

// A calibration that ended before the set was reached, its outputs written all the same.
int endBeforeTheSet(ExitStatus status, const std::string& failure, const SetCalibration::Outputs& outputs,
                    const Settings& settings, std::ostream& out, std::ostream& err, JsonLog* log) {
    SetCalibration::Ending ending;
    ending.result.failure = failure;
    ending.status = status;
    ending.problems = SetCalibration::write(ending.result, outputs);
    if (log) SetCalibration::recordResult(*log, setName(settings), ending, outputs);
    return reportCalibration(ending, outputs, forPeople(out, log), err);
}

int calibrate(const CommandLine& line, std::ostream& out, std::ostream& err, JsonLog* log) {
    const Settings& settings = line.settings();
    const CalibrateArguments& arguments = line.calibrateArguments();
    StationSecrets secrets = secretsFor(settings, err);
    const Recipe recipe = loadRecipe(arguments.recipe);
    checkOutputFile("--report", arguments.report);
    checkOutputFile("--plot", arguments.plot);
    const SetCalibration::Outputs outputs{arguments.report, arguments.plot};
    Equipment equipment;
    try {
        equipment = Equipment::open(arguments.meter, arguments.pattern);
    } catch (const EquipmentError& error) {
        usage(error.what());
    } catch (const MeterError& error) {
        return endBeforeTheSet(ExitStatus::Refused, error.what(), outputs, settings, out, err, log);
    }
    std::optional<SerialPort> port;
    try {
        port.emplace(settings.port, settings.baud);
    } catch (const StationError& error) {
        return endBeforeTheSet(error.status(), error.what(), outputs, settings, out, err, log);
    }
    std::ostream& people = forPeople(out, log);
    // Each command's own result line would bury the readings; --verbose shows them.
    Station station(*port, secrets, stationOptions(settings), settings.verbose ? people : nowhere());
    SetCalibration calibration(station, secrets, recipe, *equipment.meter, *equipment.pattern);
    calibration.onReading(
        [&](const CalibrationReading& reading) { people << describeReading(reading) << "\n"; });
    if (log) calibration.record(*log, setName(settings));
    return reportCalibration(calibration.run(outputs), outputs, people, err);
}

// The folder for the reports, made when missing, and proved to take files.
std::string reportFolder(const std::string& path) {
    std::error_code failed;
    std::filesystem::create_directories(path, failed);
    if (failed || !std::filesystem::is_directory(path))
        usage("--report-dir " + path + ": cannot be made a folder" + (failed ? ": " + failed.message() : ""));
    proveWritable("--report-dir", path, path + "/.tavo-station-XXXXXX");
    return path;
}

// The status lines are redrawn in place only on the program's own terminal.
bool onTerminal(const std::ostream& out, const JsonLog* log) {
    return !log && out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO) == 1;
}

int calibrateLine(const CommandLine& line, std::ostream& out, std::ostream& err, JsonLog* log) {
    const Settings& settings = line.settings();
    const LineArguments& arguments = line.lineArguments();
    const StationSecrets secrets = secretsFor(settings, err);
    std::vector<LineFile::Set> sets = LineFile::load(arguments.lineFile);
    const Recipe recipe = loadRecipe(arguments.recipe);
    const std::string reportDir = reportFolder(arguments.reportDir);
    std::vector<std::string> names;
    names.reserve(sets.size());
    for (const LineFile::Set& set : sets) names.push_back(set.name);
    LineBoard board(forPeople(out, log), names, recipe, onTerminal(out, log));
    LineRun run(sets, recipe, secrets, {settings.baud, stationOptions(settings), reportDir}, board, log);
    const std::vector<SetCalibration::Ending> endings = run.run();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::string why = LineBoard::whyFailed(endings[i]);
        if (!why.empty()) err << programName << ": " << sets[i].name << ": " << why << "\n";
    }
    if (log) LineRun::recordLine(*log, sets, endings);
    return LineRun::exitStatus(endings);
}

int printHelp(const CommandLine& line, std::ostream& out) {
    if (line.topic().empty()) {
        out << line.overview();
        return 0;
    }
    for (const CLI::App* subcommand : line.app().get_subcommands([](const CLI::App*) { return true; })) {
        if (subcommand->get_name() == line.topic()) {
            out << subcommand->help();
            return 0;
        }
    }
    usage("help: unknown subcommand \"" + line.topic() + "\"");
}

int dispatch(const CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err, JsonLog* log) {
    if (line.chose(line.helpCommand())) return printHelp(line, out);
    if (line.chose(line.runCommand())) return runScript(line, in, out, err, log);
    if (line.chose(line.calibrateCommand())) return calibrate(line, out, err, log);
    if (line.chose(line.lineCommand())) return calibrateLine(line, out, err, log);
    return sendOne(line, out, err, log);
}

// Each line of the message as "tavo-station: <line>".
void report(std::ostream& err, const std::string& message) {
    std::istringstream lines(message);
    for (std::string text; std::getline(lines, text);) err << programName << ": " << text << "\n";
}

}  // namespace

int StationCli::run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err) {
    CommandLine line;
    std::optional<JsonLog> log;
    try {
        try {
            line.parse(arguments);
        } catch (const CLI::CallForHelp&) {
            out << line.app().help();
            return 0;
        } catch (const CLI::CallForVersion& version) {
            out << version.what() << "\n";
            return 0;
        } catch (const CLI::ParseError& error) {
            usage(error.what());
        }
        // Help is for a person, also with --json.
        if (line.settings().json && !line.chose(line.helpCommand())) log.emplace(out);
        return dispatch(line, in, out, err, log ? &*log : nullptr);
    } catch (const StationError& error) {
        if (!log && line.settings().json && !line.app().get_subcommands().empty()) log.emplace(out);
        // A line run that ends before its sets are reached ends as a line.
        if (log && line.chose(line.lineCommand())) {
            log->write("", "line-result", JsonLog::ending(error.status(), error.what()));
        } else {
            recordEnding(log ? &*log : nullptr, line.settings(), error.status(), error.what());
        }
        if (error.status() == ExitStatus::Interrupted) return 128 + StopSignal::received();
        report(err, error.what());
        if (error.status() == ExitStatus::Usage) err << "(see " << programName << " --help)\n";
        return static_cast<int>(error.status());
    }
}
