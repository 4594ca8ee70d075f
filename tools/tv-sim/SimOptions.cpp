#include "SimOptions.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "TavoBuildConfig.h"

namespace {

constexpr const char* synopsis =
    "usage: tavo-tv-sim [--set-dir DIR] [--station-link PATH] [--wire-pacing]\n"
    "       tavo-tv-sim [--set-dir DIR] --factory-flow DIR\n"
    "       tavo-tv-sim --make-sample-medium DIR\n"
    "       tavo-tv-sim --help | --version\n";

constexpr const char* description =
    "A simulated TV: the customer library on the stand-in host.\n"
    "\n"
    "Without --factory-flow or --make-sample-medium it runs the factory console on a\n"
    "virtual serial line whose console end is " TAVO_UART_DEVICE
    " in the set folder. The first\n"
    "line on standard output is \"station port: PATH\", the serial device a station opens\n"
    "(the pseudo-terminal itself, or PATH given with --station-link, a link to it). Each\n"
    "change a command makes to the TV's state is told in a line of its own. SIGINT,\n"
    "SIGTERM or SIGHUP stops the console and the simulator with status 0.\n"
    "\n"
    "Each simulator is a set of its own, in a set folder of its own: the console's\n"
    "device (" TAVO_UART_DEVICE ") and the storage root (" TAVO_FS_ROOT
    ") lie inside it. Several\n"
    "simulators, each with its own set folder and station link, share nothing; stopping\n"
    "one leaves the others working. A set folder or a station link that a live\n"
    "simulator holds is refused with status 1.\n";

constexpr const char* footer =
    "--set-dir DIR: an existing folder is used with what it holds (a set keeps its\n"
    "files from one run to the next); a missing one is made, in a folder that exists.\n"
    "Without it the set lives in a fresh folder under $TMPDIR (or /tmp) that the\n"
    "simulator removes when it ends.\n"
    "\n"
    "--station-link PATH: the link goes only into a folder that exists; an existing\n"
    "file at PATH is replaced only when it is a link left by a simulator that has\n"
    "ended. The simulator holds PATH.lock while it runs and removes both at its end.\n"
    "\n"
    "--wire-pacing: the line carries the bytes both ways at the factory line's rate,\n"
    "10 bit times a byte at 115200 baud (86.8 us), so timings are those of a real set.\n"
    "\n"
    "--factory-flow DIR: runs the factory-mode operations on the storage medium at\n"
    "DIR instead of the console: CI+ key upgrade, MAC recovery from the placeholder\n"
    "address, panel switch, channel preset; status 0 when each did what was expected,\n"
    "1 otherwise. --make-sample-medium DIR writes such a medium.\n"
    "\n"
    "Exit status: 0 done, 1 failed (or refused: the set folder or the station link is\n"
    "held by a live simulator), 2 usage.";

// The help as CLI11 writes it, with the synopsis above as its usage.
class SimFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override {
        return std::string(synopsis) + "\n";
    }
    // Which options exclude each other is in the synopsis.
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_type_name().empty() ? "" : " " + option->get_type_name();
    }
};

}  // namespace

std::optional<SimOptions> SimOptions::parse(int argc, char** argv, int& exitStatus) {
    SimOptions options;
    CLI::App app(description, "tavo-tv-sim");
    app.formatter(std::make_shared<SimFormatter>());
    app.get_formatter()->column_width(24);
    app.footer(footer);
    app.set_version_flag("--version", std::string("tavo-tv-sim ") + TAVO_TV_SIM_VERSION);

    auto* setDir = app.add_option("--set-dir", options.setDir, "the set's folder (default: a fresh one)");
    auto* link = app.add_option("--station-link", options.stationLink, "also link the station's end at PATH");
    auto* pacing = app.add_flag("--wire-pacing", options.wirePacing, "carry the bytes at the line's rate");
    auto* flow = app.add_option("--factory-flow", options.factoryFlow,
                                "run the factory flow on the storage medium at DIR");
    auto* medium =
        app.add_option("--make-sample-medium", options.sampleMedium, "write a sample storage medium at DIR");
    const CLI::Validator notEmpty(
        [](const std::string& value) { return value.empty() ? "an empty path" : ""; }, "");
    for (auto* option : {setDir, flow, medium}) option->type_name("DIR")->check(notEmpty);
    link->type_name("PATH")->check(notEmpty);
    link->excludes(flow)->excludes(medium);
    flow->excludes(medium);
    pacing->excludes(flow)->excludes(medium);
    medium->excludes(setDir);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        exitStatus = 0;
        return std::nullopt;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        exitStatus = 0;
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "tavo-tv-sim: %s\n%s(see --help)\n", error.what(), synopsis);
        exitStatus = 2;
        return std::nullopt;
    }
    return options;
}
