#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>

#include "BoardSource.h"
#include "LineBoard.h"
#include "LineFile.h"
#include "LineRun.h"
#include "LineServer.h"
#include "Subcommands.h"

namespace {

constexpr std::string_view lineDetails =
    "Calibrates every set of LINEFILE at once, as calibrate does one, each on a\n"
    "thread of its own with its own port, session and meter, so that a slow or\n"
    "failing set never holds up another. --port is not used: each set names its own;\n"
    "--baud, --timeout, --key-file and --unlock-file apply to every set.\n"
    "\n"
    "Options (after RECIPE):\n"
    "  --report-dir DIR  where DIR/NAME.json goes for each set (required; made when\n"
    "                    missing)\n"
    "  --listen ADDR:PORT  serves the line's page and its JSON API there while the\n"
    "                    line runs (as serve does; loopback unless ADDR says otherwise,\n"
    "                    with a warning; port 0: one the system picks), and says where\n"
    "                    on standard error\n"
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

// What `line` was given.
struct LineArguments {
    std::string lineFile;
    std::string recipe;
    std::string reportDir;
    std::string listen;  // empty: no page
};

// The folder for the reports, made when missing, and proved to take files.
std::string reportFolder(const std::string& path) {
    std::error_code failed;
    std::filesystem::create_directories(path, failed);
    if (failed || !std::filesystem::is_directory(path))
        Invocation::usage("--report-dir " + path + ": cannot be made a folder" +
                          (failed ? ": " + failed.message() : ""));
    Invocation::proveWritable("--report-dir", path, path + "/.tavo-station-XXXXXX");
    return path;
}

// The status lines are redrawn in place only on the program's own terminal.
bool onTerminal(const Invocation& call) {
    return !call.log && call.out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO) == 1;
}

int calibrateLine(const LineArguments& arguments, const Invocation& call) {
    const StationSecrets secrets = call.secrets();
    std::vector<LineFile::Set> sets = LineFile::load(arguments.lineFile);
    const Recipe recipe = Invocation::recipe(arguments.recipe);
    const std::string reportDir = reportFolder(arguments.reportDir);
    std::vector<std::string> names;
    names.reserve(sets.size());
    for (const LineFile::Set& set : sets) names.push_back(set.name);
    LineBoard board(call.people(), names, recipe, onTerminal(call));
    std::vector<std::string> ports;
    ports.reserve(sets.size());
    for (const LineFile::Set& set : sets) ports.push_back(set.port);
    BoardSource source(board, ports);
    std::optional<LineServer> server;
    if (!arguments.listen.empty()) {
        server.emplace(source, arguments.listen, call.err);
        call.err << Invocation::programName << ": the line's page: " << server->url() << "\n" << std::flush;
    }
    LineRun run(sets, recipe, secrets, {call.options.baud, call.session(), reportDir}, board, call.log);
    const std::vector<SetCalibration::Ending> endings = run.run();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::string why = LineBoard::whyFailed(endings[i]);
        if (!why.empty()) call.err << Invocation::programName << ": " << sets[i].name << ": " << why << "\n";
    }
    if (call.log) LineRun::recordLine(*call.log, sets, endings);
    return LineRun::exitStatus(endings);
}

}  // namespace

Runner addLineSubcommand(CLI::App& app, StationHelp& help) {
    auto arguments = std::make_shared<LineArguments>();
    CLI::App* line = help.subcommand(app, "line", "LINEFILE RECIPE --report-dir DIR",
                                     "calibrate every set of a line at once", lineDetails);
    line->allow_extras(false);
    line->add_option("LINEFILE", arguments->lineFile, "the sets, JSON")->required();
    line->add_option("RECIPE", arguments->recipe, "the recipe, JSON")->required();
    line->add_option("--report-dir", arguments->reportDir, "the folder for the reports")
        ->required()
        ->check(notEmpty());
    line->add_option("--listen", arguments->listen, "serve the line's page at ADDR:PORT")
        ->type_name("ADDR:PORT");
    return [arguments](const Invocation& call) { return calibrateLine(*arguments, call); };
}
