/*
 * Runs a file of subcommands over one serial port that stays open from the first line to the last.
 * addRunSubcommand binds the two arguments, and its runner calls runScript, which loads the
 * script, opens the port, builds a Station on it and lets the script drive that. The script's
 * overall status is recorded and becomes the exit status.
 */
#include "CommandTable.h"
#include "ExitStatuses.h"
#include "SerialPort.h"
#include "Station.h"
#include "StationScript.h"
#include "Subcommands.h"

namespace {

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

// What `run` was given.
struct RunArguments {
    // A path, or - for standard input.
    std::string script;
    bool keepGoing = false;
};

int runScript(const RunArguments& arguments, const Invocation& call) {
    StationSecrets secrets = call.secrets();
    // Loaded before the port is opened, so a script with a bad line ends the run while the device
    // is still untouched.
    StationScript script = StationScript::load(arguments.script, call.in, secrets);
    SerialPort port(call.options.port, call.options.baud);
    // Declared after the port and the secrets it is given, and so destroyed before them.
    Station station(port, secrets, call.session(), call.people());
    // Without --json there is no log, and the station runs unobserved.
    if (call.log) station.observe(call.log->commands(call.setName()));
    const ExitStatus status =
        script.run(station, arguments.keepGoing, call.people(), call.err, call.log, call.setName());
    // Reached only when the script returns a status. An exception skips it, and StationCli::run
    // writes the closing record in its place.
    call.recordEnding(status, {});
    return ExitStatuses::process(status);
}

}  // namespace

Runner addRunSubcommand(CLI::App& app, StationHelp& help) {
    auto arguments = std::make_shared<RunArguments>();
    CLI::App* run =
        help.subcommand(app, "run", "[--keep-going] FILE", "run a script of subcommands", runDetails);
    run->allow_extras(false);
    run->add_flag("--keep-going", arguments->keepGoing, "run every line, even after one failed");
    run->add_option("FILE", arguments->script, "the script, or - for standard input")->required();
    // The captured pointer keeps the fields alive that the two options write to during parsing.
    return [arguments](const Invocation& call) { return runScript(*arguments, call); };
}
