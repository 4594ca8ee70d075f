#include "StationCli.h"

#include <CLI/CLI.hpp>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "ExitStatuses.h"
#include "GlobalOptions.h"
#include "Invocation.h"
#include "SerialPort.h"
#include "StationError.h"
#include "StationHelp.h"
#include "Subcommands.h"

namespace {

constexpr std::string_view programName = Invocation::programName;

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

// The speeds as a phrase for the help text: 9600, 19200 and 115200 would give "9600, 19200 or
// 115200". A single speed stands alone, as the test for the first comes before the one for the
// last.
std::string bauds() {
    std::string text;
    const std::vector<unsigned> all = SerialPort::supportedBauds();
    for (std::size_t i = 0; i < all.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::to_string(all[i]);
    }
    return text;
}

// The command line as CLI11 reads it: the global options, then one subcommand, each
// added by its own file with its runner.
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
        for (auto& [subcommand, runner] : addCommandSubcommands(app_, *help_)) runners_[subcommand] = runner;
        add(addRunSubcommand);
        add(addCalibrateSubcommand);
        add(addLineSubcommand);
        add(addResultsSubcommand);
        add(addDbSubcommand);
        add(addLearnSubcommand);
        add(addMeterSubcommand);
        add(addServeSubcommand);
        add(addHelpSubcommand);
    }

    // Throws CLI::ParseError, or StationError (Usage) for a word no part takes.
    void parse(const std::vector<std::string>& arguments) {
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        try {
            app_.parse(reversed);
        } catch (const CLI::ExtrasError&) {
            refuseExtras();
        } catch (const CLI::ArgumentMismatch&) {
            refuseRepeated();
            throw;
        }
        const std::vector<std::string> unknown = app_.remaining();
        if (!unknown.empty()) {
            const std::string& word = unknown.front();
            Invocation::usage((word.starts_with("-") ? "unknown option \"" : "unknown subcommand \"") + word +
                              "\"");
        }
        if (app_.get_subcommands().empty()) Invocation::usage("no subcommand given");
    }

    const GlobalOptions& options() const { return options_; }
    const CLI::App& app() const { return app_; }
    // False, too, when parsing stopped before any subcommand was read, so error handling can ask
    // it at any time.
    bool chose(std::string_view name) const {
        return !app_.get_subcommands().empty() && app_.get_subcommands().front()->get_name() == name;
    }
    // Needs a parse() that returned normally; that guarantees the one subcommand front() takes.
    int run(const Invocation& call) const { return runners_.at(app_.get_subcommands().front())(call); }

private:
    // The chosen subcommands, outermost first.
    std::vector<const CLI::App*> chosen() const {
        std::vector<const CLI::App*> chain = {&app_};
        while (!chain.back()->get_subcommands().empty())
            chain.push_back(chain.back()->get_subcommands().front());
        return chain;
    }

    // CLI11 lists the words a subcommand does not take backwards ("0 --limit"): the
    // first, as the station's other usage errors name one.
    [[noreturn]] void refuseExtras() const {
        std::string path;
        for (const CLI::App* app : chosen()) {
            if (app != &app_) path += (path.empty() ? "" : " ") + app->get_name();
            const std::vector<std::string> extras = app->remaining(false);
            if (app == &app_ || extras.empty()) continue;
            const std::string& word = extras.front();
            const char* what = word.starts_with("-") ? ": unknown option \"" : ": unexpected argument \"";
            Invocation::usage(path.append(what).append(word).append("\""));
        }
        Invocation::usage("unexpected arguments");
    }

    // An option of one value given twice, which CLI11 words "At Most 1 required".
    void refuseRepeated() const {
        for (const CLI::App* app : chosen()) {
            for (const CLI::Option* option : app->get_options()) {
                if (option->count() > 1 && option->get_items_expected_max() == 1)
                    Invocation::usage(option->get_name() + ": given " + std::to_string(option->count()) +
                                      " times: it takes one");
            }
        }
    }

    // The options write into options_ while the line is being parsed, so a value read before a
    // later word fails is already there for the error handling in StationCli::run.
    void addOptions() {
        app_.add_option("--port", options_.port, "serial device (default /dev/ttyUSB0)")
            ->type_name("PATH")
            ->check(notEmpty());
        app_.add_option("--baud", options_.baud,
                        "line speed (default " + std::to_string(factoryprotocol::lineBaud) + "): " + bauds() +
                            "; always 8N1, no flow control")
            ->type_name("N")
            ->check(CLI::IsMember(SerialPort::supportedBauds()));
        app_.add_option("--timeout", options_.timeoutMs,
                        "how long each reply may take (default 1000, at most 3600000)")
            ->type_name("MS")
            ->check(CLI::Range(1u, 3600000u));
        app_.add_option("--key-file", options_.keyFile,
                        "digest key: 0x........,0x........,0x........,0x........")
            ->type_name("FILE");
        app_.add_option("--unlock-file", options_.unlockFile,
                        "unlock value: a number 0..255 (decimal or 0x..)\n"
                        "without these files, the build's own values are used;\n"
                        "files that other users can read are used with a warning")
            ->type_name("FILE");
        app_.add_flag("-v,--verbose", options_.verbose,
                      R"(also show each frame sent ("-> hex") and each reply ("<- \"text\""))");
        app_.add_flag("--json", options_.json,
                      "standard output holds one JSON record a line and nothing else (see below)");
    }

    // Given a filter, get_subcommands lists the registered subcommands, not the parsed ones, in
    // the order they were added; the last is the one just made. So addSubcommand must add exactly
    // one directly to the program, though that one may have subcommands of its own, as results
    // has.
    void add(Runner (*addSubcommand)(CLI::App&, StationHelp&)) {
        Runner runner = addSubcommand(app_, *help_);
        runners_[app_.get_subcommands([](const CLI::App*) { return true; }).back()] = std::move(runner);
    }

    std::shared_ptr<StationHelp> help_ = std::make_shared<StationHelp>();
    CLI::App app_;
    GlobalOptions options_;
    // Keyed by the subcommands app_ owns. Declared after app_, the map is destroyed before them.
    std::map<const CLI::App*, Runner> runners_;
};

// Each line of the message as "tavo-station: <line>".
void report(std::ostream& err, const std::string& message) {
    std::istringstream lines(message);
    for (std::string text; std::getline(lines, text);) err << programName << ": " << text << "\n";
}

}  // namespace

// For CLI11 an empty string means the value is good, and any other is the error text. Built on
// first use and shared by the files that add options.
const CLI::Validator& notEmpty() {
    static const CLI::Validator check(
        [](const std::string& value) { return value.empty() ? std::string("needs a path") : std::string(); },
        "");
    return check;
}

int StationCli::run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                    std::ostream& err) {
    CommandLine line;
    // Outside the try, so that the handler below can still write to a log that a failed run had
    // begun.
    std::optional<JsonLog> log;
    try {
        try {
            line.parse(arguments);
        } catch (const CLI::CallForHelp&) {
            // CLI11 passes help() on to the subcommand that was parsed, so this also answers
            // SUBCOMMAND --help.
            out << line.app().help();
            return 0;
        } catch (const CLI::CallForVersion& version) {
            out << version.what() << "\n";
            return 0;
        } catch (const CLI::ParseError& error) {
            // Thrown from inside a handler, this leaves the inner try and is caught by the outer
            // one, with every other usage error.
            Invocation::usage(error.what());
        }
        // Help is for a person, also with --json.
        if (line.options().json && !line.chose("help")) log.emplace(out);
        // The Invocation gets a null log without --json, which is how the runners tell the two
        // modes apart.
        return line.run(Invocation(line.options(), in, out, err, log ? &*log : nullptr));
    } catch (const StationError& error) {
        // An error during parsing comes before the log is made. It is made now if --json and a
        // subcommand had been read by then, so that the output still closes with a record.
        if (!log && line.options().json && !line.app().get_subcommands().empty()) log.emplace(out);
        // A line run that ends before its sets are reached ends as a line.
        if (log && line.chose("line")) {
            log->write("", "line-result", JsonLog::ending(error.status(), error.what()));
        } else if (log) {
            log->write(line.options().port, "result", JsonLog::ending(error.status(), error.what()));
        }
        // A stop by signal is no error to explain: it is logged above, but nothing goes to
        // standard error.
        if (error.status() != ExitStatus::Interrupted) {
            report(err, error.what());
            if (error.status() == ExitStatus::Usage) err << "(see " << programName << " --help)\n";
        }
        return ExitStatuses::process(error.status());
    }
}
