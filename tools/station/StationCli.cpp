/*
 * Parses the tavo-station command line and runs one subcommand or one script on the port.
 * StationCli::run splits the arguments into the leading options, gathered in Settings, and the
 * words from the subcommand on; help is answered without a port, and the rest goes to session.
 * session loads the secrets and parses the command or script before it opens the port, so that a
 * mistake in either is found before the set is involved. Failures travel as StationError up to
 * run, which turns them into a message and an exit status.
 */
#include "StationCli.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "CommandTable.h"
#include "SerialPort.h"
#include "Station.h"
#include "StationError.h"
#include "StationScript.h"
#include "StationSecrets.h"
#include "StopSignal.h"

namespace {

constexpr std::string_view usageLine =
    "usage: tavo-station [--port PATH] [--baud N] [--timeout MS] [--key-file FILE]\n"
    "                    [--unlock-file FILE] [--verbose] SUBCOMMAND [ARGS...]\n";

// The defaults and limits quoted in this text are typed by hand: a change to Settings or
// parseOptions has to be repeated here.
constexpr std::string_view overview =
    "Talks to a TV's factory console over a serial line: a USB serial adapter\n"
    "(/dev/ttyUSB0) or the port tavo-tv-sim prints as \"station port: PATH\".\n"
    "\n"
    "Options (before the subcommand):\n"
    "  --port PATH         serial device (default /dev/ttyUSB0)\n"
    "  --baud N            line speed (default 115200; 9600 to 921600); always 8N1, no flow control\n"
    "  --timeout MS        how long each reply may take (default 1000)\n"
    "  --key-file FILE     digest key: 0x........,0x........,0x........,0x........\n"
    "  --unlock-file FILE  unlock value: a number 0..255 (decimal or 0x..)\n"
    "                      without these files, the build's own values are used\n"
    "  --verbose           also show each frame sent (\"-> hex\") and each reply (\"<- \\\"text\\\"\")\n"
    "  --help              this text; SUBCOMMAND --help for one subcommand\n"
    "\n"
    "A locked set answers nothing but unlock and challenge: unlock first.\n"
    "\n"
    "Subcommands:\n";

constexpr std::string_view closing =
    "\n"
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
    "  128+N  stopped by signal N (SIGINT, SIGTERM); the port is restored first\n";

constexpr std::string_view runHelp =
    "usage: tavo-station [OPTIONS] run [--keep-going] FILE\n"
    "\n"
    "Runs the subcommands of FILE in order on one open port, stopping at the first\n"
    "line that does not end as expected unless --keep-going is given.\n"
    "\n"
    "Script format: one subcommand a line, written as on the command line. Blank lines\n"
    "and lines starting with '#' are skipped. A line may begin with \"expect OUTCOME\",\n"
    "OUTCOME one of ok, refused, silence, unexpected (statuses 0, 1, 3, 5); otherwise\n"
    "the line must succeed. Every line is checked before anything is sent.\n"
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
    "status (5 when it succeeded against an expected failure).\n";

// What the options before the subcommand set; a field keeps its default when its option is absent.
// An unset keyFile or unlockFile leaves the build's own value in place.
struct Settings {
    std::string port = "/dev/ttyUSB0";
    unsigned baud = 115200;
    Station::Options station;
    std::optional<std::string> keyFile;
    std::optional<std::string> unlockFile;
    bool help = false;
};

// Nothing is printed here: the exception reaches StationCli::run, which writes the message and
// adds the pointer to --help.
[[noreturn]] void usage(const std::string& message) { throw StationError(ExitStatus::Usage, message); }

// Accepts plain decimal digits only. from_chars takes no sign or leading blank for an unsigned
// value and reports overflow as an error; the end test refuses trailing text, so "100ms" fails
// although 100 was read. Zero is refused as well.
unsigned positive(std::string_view option, const std::string& text, unsigned highest) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > highest) {
        usage(std::string(option) + " takes a number from 1 to " + std::to_string(highest) + ", not \"" +
              text + "\"");
    }
    return value;
}

// Reads the options before the subcommand; returns the index of the subcommand.
std::size_t parseOptions(const std::vector<std::string>& arguments, Settings& settings) {
    std::size_t i = 0;
    // Stops at the first word that does not start with "-", so options after the subcommand stay
    // with it: in "--verbose raw --sum c9" the result is 1, and --sum is left for raw.
    for (; i < arguments.size() && arguments[i].starts_with("-"); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> value;
        // Splits at the first "=", so a value may itself hold one: "--port=/dev/a=b" gives the
        // option --port and the value /dev/a=b.
        if (auto equals = option.find('='); equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        // Moves i onto the value when it is a separate word, and the loop's own ++i then steps
        // past it. For "--baud 9600 ping", i goes from 0 to 1 here and to 2 in the loop, the index
        // of ping. It must therefore be called once at most for each option. A following word is
        // taken as the value even if it begins with "-".
        auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= arguments.size()) usage(option + " needs a value");
            return arguments[++i];
        };
        if (option == "--help" || option == "-h") {
            // Parsing goes on after --help, so a bad option later on the line is still a usage
            // error.
            settings.help = true;
        } else if (option == "--verbose" || option == "-v") {
            settings.station.verbose = true;
        } else if (option == "--port") {
            settings.port = takeValue();
            if (settings.port.empty()) usage("--port needs a path");
        } else if (option == "--baud") {
            // The upper bound only limits the number; supportsBaud then decides whether it is a
            // speed the port can be set to.
            settings.baud = positive(option, takeValue(), 4000000);
            if (!SerialPort::supportsBaud(settings.baud)) {
                usage("--baud " + std::to_string(settings.baud) +
                      " is not supported; use 9600, 19200, 38400, 57600, 115200, 230400, 460800 or 921600");
            }
        } else if (option == "--timeout") {
            // At most 3600000 ms, which is one hour.
            settings.station.timeout = std::chrono::milliseconds(positive(option, takeValue(), 3600000));
        } else if (option == "--key-file") {
            settings.keyFile = takeValue();
        } else if (option == "--unlock-file") {
            settings.unlockFile = takeValue();
        } else {
            usage("unknown option \"" + option + "\"");
        }
    }
    return i;
}

void printEntry(std::ostream& out, std::string_view name, std::string_view arguments,
                std::string_view summary) {
    std::string synopsis(name);
    if (!arguments.empty()) synopsis += " " + std::string(arguments);
    // Pads the synopsis to 30 characters so that the summaries line up; a longer one is kept whole
    // and pushes its summary to the right. "help [SUBCOMMAND]" is 17 characters and gets 13
    // blanks.
    synopsis.resize(std::max<std::size_t>(synopsis.size(), 30), ' ');
    out << "  " << synopsis << " " << summary << "\n";
}

void printOverview(std::ostream& out) {
    out << usageLine << "\n" << overview;
    for (const auto& command : CommandTable::all()) {
        printEntry(out, command.name, command.arguments, command.summary);
    }
    // run and help are dispatched in this code and not through CommandTable::parse, so their
    // entries are written out here.
    printEntry(out, "run", "[--keep-going] FILE", "run a script of subcommands (see run --help)");
    printEntry(out, "help", "[SUBCOMMAND]", "this text, or one subcommand's");
    out << closing;
}

void printHelp(std::ostream& out, std::string_view name) {
    // run has its own text and must be caught before the table lookup, which would otherwise
    // decide whether the name is known.
    if (name == "run") {
        out << runHelp;
        return;
    }
    const CommandSpec* command = CommandTable::find(name);
    if (!command) usage("unknown subcommand \"" + std::string(name) + "\"");
    out << "usage: tavo-station [OPTIONS] " << command->name;
    if (!command->arguments.empty()) out << " " << command->arguments;
    out << "\n\n" << command->summary << ".\n\n" << command->details << "\n";
}

// Looks at every word, not just the last, so a request for help wins wherever it stands after the
// subcommand, even among arguments that would not parse.
bool asksForHelp(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        if (word == "--help" || word == "-h") return true;
    }
    return false;
}

// Runs one command or one script and returns its exit status. words must not be empty, as words[0]
// is read without a test; StationCli::run sees to that.
int session(const Settings& settings, const std::vector<std::string>& words, std::ostream& out,
            std::ostream& err) {
    StationSecrets secrets = StationSecrets::fromBuild();
    // The files are applied on top of the build's values, each on its own: giving only --key-file
    // leaves the unlock value from the build.
    if (settings.keyFile) secrets.loadKeyFile(*settings.keyFile);
    if (settings.unlockFile) secrets.loadUnlockFile(*settings.unlockFile);

    if (words[0] == "run") {
        // The flag counts only with a third word to be the FILE, and the size test below follows
        // from it: three words with --keep-going, two without.
        bool keepGoing = words.size() == 3 && words[1] == "--keep-going";
        if (words.size() != (keepGoing ? 3u : 2u)) usage("run: expects [--keep-going] FILE");
        // Loaded before the port is opened, so an error in the script is reported with the port
        // untouched.
        StationScript script = StationScript::load(words.back(), secrets);
        // Declared before the station that is built on it, so it is destroyed after it, also when
        // an exception leaves this function.
        SerialPort port(settings.port, settings.baud);
        Station station(port, secrets, settings.station, out);
        return static_cast<int>(script.run(station, keepGoing, out, err));
    }

    // Parsed before the port is opened, for the same reason as a script is loaded first.
    Request request = CommandTable::parse(words, secrets);
    SerialPort port(settings.port, settings.baud);
    Station station(port, secrets, settings.station, out);
    Outcome outcome = station.perform(request);
    // The problem text goes to err only; the exit status comes from outcome.status whether or not
    // there is a text.
    if (!outcome.problem.empty()) err << "tavo-station: " << outcome.problem << "\n";
    return static_cast<int>(outcome.status);
}

}  // namespace

int StationCli::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        Settings settings;
        std::size_t first = parseOptions(arguments, settings);
        std::vector<std::string> words(arguments.begin() + static_cast<std::ptrdiff_t>(first),
                                       arguments.end());
        // --help before a subcommand prints the overview even if a subcommand follows: "--help
        // ping" gives the overview, "ping --help" the text for ping.
        if (settings.help || (!words.empty() && words[0] == "help" && words.size() == 1)) {
            printOverview(out);
            return 0;
        }
        if (words.empty()) usage("no subcommand given (see --help)");
        if (words[0] == "help") {
            if (words.size() != 2) usage("help: expects at most one SUBCOMMAND");
            printHelp(out, words[1]);
            return 0;
        }
        // Answered before session, so help needs neither a port nor readable key files.
        if (asksForHelp(words)) {
            printHelp(out, words[0]);
            return 0;
        }
        return session(settings, words, out, err);
    } catch (const StationError& error) {
        // A stop signal prints no message and becomes 128 plus its number: SIGINT, 2, gives 130
        // and SIGTERM, 15, gives 143. Unwinding has already destroyed the port held by session
        // when this runs. Exceptions other than StationError are not caught here.
        if (error.status() == ExitStatus::Interrupted) return 128 + StopSignal::received();
        err << "tavo-station: " << error.what() << "\n";
        if (error.status() == ExitStatus::Usage) err << "(see tavo-station --help)\n";
        return static_cast<int>(error.status());
    }
}
