/*
 * Turns the simulator's command line into a SimOptions, or prints the help, version or usage error
 * itself and hands back an exit status. The texts at the top are joined into the help, with
 * SimFormatter putting the synopsis in place of CLI11's usage line. parse registers the options
 * together with checks that refuse bad text, then ties the exclusions between the console,
 * factory-flow and sample-medium runs. After a good parse it converts texts that may be a word or
 * a number, such as class or none, into optional values, relying on those checks for their form.
 */
#include "SimOptions.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "MeterDrift.h"
#include "TavoBuildConfig.h"

namespace {

// Used twice: as the usage part of the help and after the message of a usage error. Which options
// exclude each other is readable only here, so it must follow the excludes calls in parse.
constexpr const char* synopsis =
    "usage: tavo-tv-sim [--set-dir DIR] [--station-link PATH] [--wire-pacing]\n"
    "                   [--wire-fault FAULT]... [--wire-seed N] [--announce-start]\n"
    "                   [--persist-wb] [--panel-seed N] [--meter-class CLASS]\n"
    "                   [--meter-noise S] [--meter-latency MS|class]\n"
    "                   [--meter-bias SEED|none] [--meter-drift DRIFT]\n"
    "       tavo-tv-sim [--set-dir DIR] --factory-flow DIR\n"
    "       tavo-tv-sim --make-sample-medium DIR\n"
    "       tavo-tv-sim --help | --version\n";

// The device and storage root are joined in by literal concatenation, so both macros have to
// expand to string literals.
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
    "The set has a panel, and the station's pattern generator and colour meter stand in\n"
    "front of it. The second line is \"meter port: PATH\", their Unix-domain stream socket\n"
    "(SETDIR/meter, removed when the simulator ends). The light the panel shows follows\n"
    "what the library stores: the current input source, the colour temperature of its\n"
    "current picture mode, the six white-balance words of that source and colour\n"
    "temperature, and the backlight; a store or a step shows at once.\n"
    "\n"
    "Each simulator is a set of its own, in a set folder of its own: the console's\n"
    "device (" TAVO_UART_DEVICE ") and the storage root (" TAVO_FS_ROOT
    ") lie inside it. Several\n"
    "simulators, each with its own set folder and station link, share nothing; stopping\n"
    "one leaves the others working. A set folder or a station link that a live\n"
    "simulator holds is refused with status 1.\n";

// Printed after the option list. The defaults named here are written by hand, so a changed default
// in parse, such as the latency of 0, has to be changed here too.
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
    "--announce-start: the console's start line (\"cus uart debug test loop start\")\n"
    "goes on to the station when the console starts, as a real set writes it on boot,\n"
    "so that a restarted set announces itself. Without it the line is kept back.\n"
    "\n"
    "--persist-wb: the set keeps its white-balance words (those of every source and\n"
    "colour temperature) in SETDIR/white-balance.json, as a real set keeps them in\n"
    "flash: a set started again with its set folder holds what was stored before. The\n"
    "file is replaced whole after each command that stored words, so a set killed at\n"
    "any moment leaves the words before or after that command. Without it the set\n"
    "starts with every word at 1024 and keeps nothing.\n"
    "\n"
    "A restart: kill the simulator (any signal) and start it again with the same\n"
    "--set-dir and --station-link; the station finds its port at the same path (a link\n"
    "left by a simulator that has ended is taken over), a new terminal behind it.\n"
    "\n"
    "--panel-seed N: each seed is a panel of its own (primaries, gamma and each channel's\n"
    "peak vary about the nominal panel), so each set needs its own white-balance words.\n"
    "Without it, the nominal panel. The meter's scatter is seeded from it: a run repeats.\n"
    "\n"
    "The meter's socket takes one request a line and answers each with one line:\n"
    "  pattern P      show a field of P % (0..100) of full white     -> ok\n"
    "  pattern red    (green, blue) that primary alone at full level -> ok\n"
    "  read           a reading, as the meter reads the field        -> X Y Z\n"
    "  truth          the light on the screen, as it is              -> X Y Z\n"
    "  repeatability  the meter's figures  -> CLASS SHAPE XY100 XYBELOW Y100 YBELOW\n"
    "  serial         the meter's serial number                      -> SERIAL\n"
    "  anything else, or a level outside 0..100                      -> error TEXT\n"
    "X Y Z are CIE 1931 tristimulus values, Y in cd/m², nine significant digits. The\n"
    "generator shows full white until told otherwise. Several clients may connect, one\n"
    "after another or at once; each gets its answers in the order it asked.\n"
    "\n"
    "Its repeatability answer: σ of x and y at 100 cd/m² and above (XY100) and below\n"
    "(XYBELOW), Y's relative σ the same (Y100, YBELOW); SHAPE root: the figures at 100\n"
    "grow as 1/sqrt(Y) below; bands: XYBELOW and YBELOW hold from 0.2 to 100 cd/m²,\n"
    "growing as 1/sqrt(Y) below 0.2.\n"
    "\n"
    "--meter-class CLASS: the meter's repeatability and read time. analyser (the\n"
    "default): x, y σ 0.00025 from 100 cd/m² up, 0.0005 from 0.2 to 100; Y σ 0.1 % and\n"
    "0.25 %. colorimeter: x, y σ 0.0005 at 100 cd/m², Y 0.1 %, growing as 1/sqrt(Y)\n"
    "below. reference (a spectroradiometer): x, y σ 0.0002, Y 0.1 %, 1 s a reading.\n"
    "--meter-noise S overrides the class's scatter: σ S of x and y at 100 cd/m² and\n"
    "above, growing as 1/sqrt(Y) below, Y at 2 S relative (class custom); 0 reads the\n"
    "truth. --meter-latency MS: the time a read takes (default 0); class: the class's\n"
    "published read time for the field (analyser 50 ms above 2 cd/m², 200 ms above\n"
    "0.15, else 1 s; colorimeter 0.1 s at 100 cd/m² to 6 s at 0.1, linear in log Y;\n"
    "reference 1 s). The meter answers after it, serving other clients meanwhile.\n"
    "--meter-bias SEED: the meter's own systematic error, drawn from SEED, of its\n"
    "class's size (analyser: white within ±0.002 in x, y, primaries ±0.004;\n"
    "colorimeter ±0.004, ±0.012; reference none); none (the default): the true light.\n"
    "--meter-drift DRIFT: step:AFTER:DX:DY moves x, y of every reading after the first\n"
    "AFTER by DX, DY; ramp:AFTER:DX:DY by DX, DY more each reading after AFTER.\n"
    "The serial is drawn from the bias seed, or else from the panel seed.\n"
    "\n"
    "--factory-flow DIR: runs the factory-mode operations on the storage medium at\n"
    "DIR instead of the console: CI+ key upgrade, MAC recovery from the placeholder\n"
    "address, panel switch, channel preset; status 0 when each did what was expected,\n"
    "1 otherwise. --make-sample-medium DIR writes such a medium.\n";

// Status 2 is set by parse for a usage error, and status 0 for help and version.
constexpr const char* exitStatuses =
    "Exit status: 0 done, 1 failed (or refused: the set folder or the station link is\n"
    "held by a live simulator), 2 usage.";

// The help as CLI11 writes it, with the synopsis above as its usage.
class SimFormatter : public CLI::Formatter {
public:
    // Both arguments are ignored because the synopsis already carries the program's name and its
    // separate forms of use.
    std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override {
        return std::string(synopsis) + "\n";
    }
    // Which options exclude each other is in the synopsis.
    std::string make_option_opts(const CLI::Option* option) const override {
        // An option without a type name, such as a flag, gets nothing after its name; one with a
        // type name gets a space and that name, as in " DIR".
        return option->get_type_name().empty() ? "" : " " + option->get_type_name();
    }
};

}  // namespace

// An empty result means the caller should end with exitStatus, which is 0 after help or version
// and 2 after a usage error. On success exitStatus is left untouched. CLI11 writes through
// references into options and the locals below, so these must stay alive until app.parse has
// returned.
std::optional<SimOptions> SimOptions::parse(int argc, char** argv, int& exitStatus) {
    SimOptions options;
    CLI::App app(description, "tavo-tv-sim");
    app.formatter(std::make_shared<SimFormatter>());
    app.get_formatter()->column_width(24);
    // The fault syntax comes from WireFaultPlan itself, so the help and the parser of faults have
    // one source. It stands between the footer and the exit statuses.
    app.footer(std::string(footer) + "\n" + WireFaultPlan::syntax() + "\n" + exitStatuses);
    app.set_version_flag("--version", std::string("tavo-tv-sim ") + TAVO_TV_SIM_VERSION);

    auto* setDir = app.add_option("--set-dir", options.setDir, "the set's folder (default: a fresh one)");
    auto* link = app.add_option("--station-link", options.stationLink, "also link the station's end at PATH");
    auto* pacing = app.add_flag("--wire-pacing", options.wirePacing, "carry the bytes at the line's rate");
    // The texts are gathered here first and go into the plan after the parse, in the order given.
    std::vector<std::string> faults;
    // CLI11 takes an empty string from a check as success and any other as the error message.
    const CLI::Validator wireFault(
        [](const std::string& value) {
            // The value is tried on a plan of its own, so checking leaves options.wireFaults
            // unchanged. The reason add gives is put after the value, so that with several faults
            // the message tells which one was refused.
            WireFaultPlan scratch;
            const std::string why = scratch.add(value);
            return why.empty() ? why : value + ": " + why;
        },
        "");
    auto* fault = app.add_option("--wire-fault", faults, "a fault on the wire (see below); repeatable")
                      ->type_name("FAULT")
                      ->check(wireFault);
    auto* announce = app.add_flag("--announce-start", options.announceStart,
                                  "pass the console's start line on to the station");
    auto* persist = app.add_flag("--persist-wb", options.persistWords, "keep the white-balance words in DIR");
    auto* flow = app.add_option("--factory-flow", options.factoryFlow,
                                "run the factory flow on the storage medium at DIR");
    auto* medium =
        app.add_option("--make-sample-medium", options.sampleMedium, "write a sample storage medium at DIR");
    // The empty last argument is the check's description; CLI11 would append a description to the
    // type name shown in the help.
    const CLI::Validator nonNegative(
        [](const std::string& value) {
            double number = 0;
            // The comparison refuses negative numbers and nan, and isfinite refuses inf, which is
            // above 0 and would pass otherwise.
            const bool valid =
                CLI::detail::lexical_cast(value, number) && number >= 0 && std::isfinite(number);
            return valid ? "" : "not a number 0 or above: " + value;
        },
        "");
    // CLI11's own conversion takes "-3" as 2^64 - 3 and a number too large as the largest.
    const CLI::Validator seedNumber(
        [](const std::string& value) {
            // from_chars takes no sign for an unsigned type, so "-3" and "+3" fail at the first
            // character. 18446744073709551616 is one too large and gives a range error, and "12x"
            // fails because the end is not reached.
            std::uint64_t number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            const bool valid = error == std::errc() && end == value.data() + value.size();
            return valid ? "" : "not a number from 0 to 2^64 - 1: " + value;
        },
        "");
    // A plain number cannot tell a given seed of 0 from no seed, so the option's count decides
    // after the parse.
    std::uint64_t panelSeed = 0;
    auto* wireSeed =
        app.add_option("--wire-seed", options.wireFaults.seed, "the seed of the wire's faults (0)")
            ->type_name("N")
            ->check(seedNumber);
    auto* seed = app.add_option("--panel-seed", panelSeed, "a panel of its own for seed N")
                     ->type_name("N")
                     ->check(seedNumber);
    // IsMember brings a description of its own, so the help lists the permitted names beside
    // CLASS.
    auto* meterClass = app.add_option("--meter-class", options.meterClass, "the meter's class (analyser)")
                           ->type_name("CLASS")
                           ->check(CLI::IsMember({"analyser", "colorimeter", "reference"}));
    // Like the panel seed, it counts as given by the option's count: a given 0 is a real setting
    // that overrides the class's scatter.
    double sigma = 0;
    auto* noise = app.add_option("--meter-noise", sigma, "the meter's scatter, overriding its class's")
                      ->type_name("S")
                      ->check(nonNegative);
    // Kept as text because it may be a number or the word class. The initial "0" holds when the
    // option is not given, so a read then takes no time.
    std::string latency = "0";
    const CLI::Validator milliseconds(
        [](const std::string& value) {
            // Whole numbers that fit an unsigned are taken, so "1.5", "-1" and an empty text are
            // refused. This also bounds what the conversion after the parse has to handle.
            unsigned number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            const bool valid =
                value == "class" || (error == std::errc() && end == value.data() + value.size());
            return valid ? "" : "neither class nor a whole number of ms: " + value;
        },
        "");
    auto* meterLatency =
        app.add_option("--meter-latency", latency, "the time a read takes, in ms (0), or class")
            ->type_name("MS")
            ->check(milliseconds);
    // The word none is both the default and a value a user may write; the two mean the same after
    // the parse.
    std::string bias = "none";
    auto* meterBias = app.add_option("--meter-bias", bias, "the meter's own error, drawn from SEED (none)")
                          ->type_name("SEED")
                          ->check(CLI::Validator(
                              [seedNumber](std::string& value) {
                                  // none is let through first; anything else must pass the same
                                  // check as the other seeds. That check's own message is dropped
                                  // for one that names both choices.
                                  if (value == "none" || seedNumber(value).empty()) return std::string();
                                  return "neither none nor a number from 0 to 2^64 - 1: " + value;
                              },
                              ""));
    // Stays empty when the option is not given, which the end of parse reads as no drift.
    std::string drift;
    const CLI::Validator driftForm(
        [](const std::string& value) {
            // Parsed here just to learn whether the form is right; the result is thrown away and
            // the text is parsed again after the parse.
            return MeterDrift::parse(value) ? "" : "not " + std::string(MeterDrift::syntax) + ": " + value;
        },
        "");
    auto* meterDrift = app.add_option("--meter-drift", drift, "the meter's drift, counted in readings")
                           ->type_name("DRIFT")
                           ->check(driftForm);
    // An empty path would look like an option not given: SetFolder takes an empty folder as a
    // request for a temporary one, and the unplug test below takes an empty link as none.
    const CLI::Validator notEmpty(
        [](const std::string& value) { return value.empty() ? "an empty path" : ""; }, "");
    for (auto* option : {setDir, flow, medium}) option->type_name("DIR")->check(notEmpty);
    link->type_name("PATH")->check(notEmpty);
    // CLI11 records an exclusion on both options, so one call for a pair is enough, whichever
    // comes first on the command line.
    link->excludes(flow)->excludes(medium);
    flow->excludes(medium);
    // These options act on the console run. A new option of that kind belongs in this list, or it
    // would be accepted beside --factory-flow and --make-sample-medium. The set folder is not
    // among them, because the factory flow takes one too.
    for (auto* consoleOnly : {pacing, seed, meterClass, noise, meterLatency, meterBias, meterDrift, fault,
                              wireSeed, announce, persist})
        consoleOnly->excludes(flow)->excludes(medium);
    // Writing a medium uses no set folder, so here alone --set-dir is excluded.
    medium->excludes(setDir);

    try {
        // Help, version and errors leave this call as exceptions, so the lines after it run only
        // for a command line that parsed.
        app.parse(argc, argv);
        for (const auto& given : faults) options.wireFaults.add(given);
        // This rule joins two options and needs the finished plan, so it cannot be a check on one
        // value. The error is thrown inside the try so that it ends like CLI11's own, with the
        // synopsis and status 2.
        if (options.wireFaults.unplugs() && options.stationLink.empty())
            throw CLI::ValidationError("--wire-fault",
                                       "an unplug needs --station-link: a terminal's own path "
                                       "does not come back");
    } catch (const CLI::CallForHelp&) {
        // In CLI11 the help and version calls derive from ParseError as well, so they have to be
        // caught before it. Otherwise a plain --help would be told as an error on standard error
        // with status 2.
        std::fputs(app.help().c_str(), stdout);
        exitStatus = 0;
        return std::nullopt;
    } catch (const CLI::CallForVersion& version) {
        // The exception's text is the version string set with set_version_flag.
        std::printf("%s\n", version.what());
        exitStatus = 0;
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        // Goes to standard error, so that a script reading standard output for the port lines does
        // not take it for one.
        std::fprintf(stderr, "tavo-tv-sim: %s\n%s(see --help)\n", error.what(), synopsis);
        exitStatus = 2;
        return std::nullopt;
    }
    // Without the option the seed stays unset, which is the nominal panel; --panel-seed 0 sets it
    // to 0.
    if (seed->count() > 0) options.panelSeed = panelSeed;
    if (noise->count() > 0) options.meterNoise = sigma;
    // Cleared first, so that class leaves it without a value and the meter falls back on its
    // class's read time. "250" becomes 250 ms, and the untouched default "0" becomes 0 ms.
    options.meterLatency = std::nullopt;
    // The text is the default or has passed the milliseconds check, so stoul finds a number in
    // range.
    if (latency != "class") options.meterLatency = std::chrono::milliseconds(std::stoul(latency));
    // The check has limited the text to 64 bits, so even 18446744073709551615 converts without
    // overflow.
    if (bias != "none") options.meterBias = std::stoull(bias);
    if (!drift.empty()) options.meterDrift = MeterDrift::parse(drift);
    return options;
}
