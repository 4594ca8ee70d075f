// tavo-tv-sims: many simulated sets on one machine, each a tavo-tv-sim of its own with
// its own set folder, station port, panel and meter, started and stopped together; or,
// with --conveyor, fixtures that show set after set through a shift.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AndonSocket.h"
#include "Conveyor.h"
#include "MeterDrift.h"
#include "OptionChecks.h"
#include "SetLauncher.h"
#include "WireFaultPlan.h"

namespace {

using optionchecks::checkLineFile;
using optionchecks::classOr;
using optionchecks::numberZeroOrAbove;
using optionchecks::secondsOfADay;
using optionchecks::seedNumber;
using optionchecks::wholeNumber;

// The help text handed to CLI::App in launch(). The --release form described at its end is not an
// option of that parser: main() takes it before launch() runs, so this text is the only place
// where --help tells of it.
constexpr const char* description =
    "Starts N simulated sets, each a tavo-tv-sim of its own: set K in the folder DIR/setK,\n"
    "its station port the link DIR/setK/station, its panel seed FIRST + K - 1. Once\n"
    "every set has announced its ports, prints \"setK: station port: PATH\" and\n"
    "\"setK: meter port: PATH\" for each set and \"sets running: N\", then passes on\n"
    "each set's lines with \"setK: \" in front. SIGINT or SIGTERM stops every set\n"
    "(SIGTERM to each) and waits for all: status 0 when each exited with 0. A set that\n"
    "ends by itself, fails to start or announces no meter port is reported; the others\n"
    "are stopped and the status is 1. Status 2: usage.\n"
    "\n"
    "--wire-fault, --announce-start and --persist-wb go to every set as they are (see\n"
    "tavo-tv-sim --help); with --wire-seed S set K gets a seed of its own derived from\n"
    "S and K; with --meter-bias SEED set K's meter gets an error of its own, its seed\n"
    "derived from SEED and K (on a conveyor, fixture F's meter, the same for every set\n"
    "there); --meter-drift goes to every set as it is. A set cannot be restarted under\n"
    "the launcher (its end stops the others):\n"
    "to restart sets, start each with tavo-tv-sim --set-dir DIR/setK --station-link\n"
    "DIR/setK/station --panel-seed N and the same options.\n"
    "\n"
    "--conveyor: N fixtures, each showing set after set (see docs/simulator.md):\n"
    "fixture F in DIR/fixtureF, its station port the link DIR/fixtureF/station (to the\n"
    "present set's terminal, missing while no set is there), its meter\n"
    "DIR/fixtureF/set/meter and its scanner the terminal DIR/fixtureF/scanner, which sends\n"
    "each set's serial (SIM-F<F>-<K>) as one line ended by \"\\r\\n\" when the set arrives.\n"
    "A set boots with its console's start line and leaves when the andon the line file\n"
    "gives releases it, or after --dwell S; the next arrives --transport S later.\n"
    "\n"
    "tavo-tv-sims --release FOLDER [FIXTURE SERIAL VERDICT REASON], the andon: tells the\n"
    "conveyor that the station is done with the set at the fixture FOLDER (the values\n"
    "from the arguments, or else from TAVO_SERIAL, TAVO_VERDICT, TAVO_REASON); status 1\n"
    "when no conveyor listens there.";

// Reads the link with an error_code, so a failure gives the bare program name instead of an
// exception. The conveyor gets this path too, as its self.
std::string selfPath() {
    std::error_code failed;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string("tavo-tv-sims") : self.string();
}

// The simulator of the same build, beside this program.
std::string simulatorBesideThisProgram() {
    // When selfPath() has fallen back to the bare name, its parent path is empty and the result is
    // plain "tavo-tv-sim", with no folder in front.
    return (std::filesystem::path(selfPath()).parent_path() / "tavo-tv-sim").string();
}

std::chrono::milliseconds toMilliseconds(double seconds) {
    // Rounds to the nearest millisecond instead of cutting off: 1.5 gives 1500, 0.0006 gives 1 and
    // 0.0004 gives 0.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// The andon's side: tells the conveyor at the fixture folder that the station is done
// with its set, from the station's arguments (FIXTURE SERIAL VERDICT REASON) or, when
// they are not given, its environment.
int release(int argc, char** argv) {
    // argv[0] is the program and argv[1] is --release, so the folder is argv[2] and fewer than
    // three arguments means it was left out.
    if (argc < 3) {
        std::fputs("usage: tavo-tv-sims --release FOLDER [FIXTURE SERIAL VERDICT REASON]\n", stderr);
        return 2;
    }
    // Each value falls back on its own: with argc 5 the serial comes from argv[4], while the
    // verdict and the reason come from the environment. A variable that is not set gives an empty
    // string, since a std::string must not be built from a null pointer.
    const auto given = [argc, argv](int index, const char* variable) {
        if (index < argc) return std::string(argv[index]);
        const char* value = std::getenv(variable);
        return std::string(value != nullptr ? value : "");
    };
    // FIXTURE, argv[3], is accepted but not read; the folder alone picks the conveyor to tell. The
    // result is the reason for a failure, empty when the message went through.
    const std::string why = AndonSocket::send(
        argv[2], {given(4, "TAVO_SERIAL"), given(5, "TAVO_VERDICT"), given(6, "TAVO_REASON")});
    if (why.empty()) return 0;
    std::fprintf(stderr, "tavo-tv-sims: %s\n", why.c_str());
    return 1;
}

std::filesystem::path freshTemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, or the folder would land in the root directory.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavo-sims-XXXXXX";
    // mkdtemp creates the folder and writes its real name over the six X's in place, so pattern
    // holds the finished path when it is returned.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the sets");
    return pattern;
}

// The fresh folder the launcher made for its sets, removed with all the sets left in
// it once they have ended.
class FreshFolder {
public:
    explicit FreshFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~FreshFolder() {
        std::error_code ignored;
        // The error_code overload keeps a file that cannot be removed from throwing out of a
        // destructor, which would end the program.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder when it went away, while the sets of the original might still
    // be working there.
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

private:
    std::filesystem::path path_;
};

// Parses the options into locals, turns them into the plan and the options common to all
// simulators, then runs a Conveyor or a SetLauncher, whose result becomes the exit status. Usage
// errors return 2 from here; other exceptions pass on to main(), which returns 1.
int launch(int argc, char** argv) {
    CLI::App app(description, "tavo-tv-sims");
    SetPlan plan;
    std::string dir;
    bool wirePacing = false;
    std::string meterLatency;
    std::string meterNoise;
    std::string meterClass;
    std::string meterBias = "none";
    std::string meterDrift;
    std::vector<std::string> wireFaults;
    bool announceStart = false;
    bool persistWords = false;
    std::uint64_t wireSeed = 0;
    // Must come before the --simulator option is added: capture_default_str() there copies the
    // value held at that moment into the help.
    plan.simulator = simulatorBesideThisProgram();
    app.add_option("N", plan.count, "How many sets")->required()->check(wholeNumber(1));
    app.add_option("--dir", dir, "The folder for the sets' folders (default: a fresh temporary folder)");
    app.add_option("--line-file", plan.lineFile, "Write the sets for tavo-station line to FILE, as JSON");
    app.add_flag("--wire-pacing", wirePacing, "Carry each set's bytes at the line's rate");
    app.add_option("--meter-latency", meterLatency,
                   "The time each meter read takes, in whole ms, or class: the meters' integration time")
        ->check(classOr(wholeNumber(0)));
    app.add_option("--meter-class", meterClass,
                   "The meters' class: analyser (the default), colorimeter or reference")
        ->check(CLI::IsMember({"analyser", "colorimeter", "reference"}));
    app.add_option("--meter-bias", meterBias,
                   "The seed each set's meter's own error is derived from, or none (the default)")
        ->type_name("SEED")
        ->check(CLI::Validator(
            [](std::string& value) {
                // A validator returns an empty string to accept a value and the error message to
                // refuse it, so "none" and whatever seedNumber() accepts both end here.
                if (value == "none" || seedNumber()(value).empty()) return std::string();
                return "neither none nor a number from 0 to 2^64 - 1: " + value;
            },
            ""));
    app.add_option("--meter-drift", meterDrift, "Each set's meter's drift (see tavo-tv-sim --help)")
        ->type_name("DRIFT")
        ->check(CLI::Validator(
            [](const std::string& value) {
                // Parsed only to check it; the text itself goes to every simulator unchanged.
                return MeterDrift::parse(value) ? std::string()
                                                : "not " + std::string(MeterDrift::syntax) + ": " + value;
            },
            ""));
    app.add_option("--meter-noise", meterNoise, "The meters' repeatability, overriding their class's")
        ->check(numberZeroOrAbove());
    app.add_option("--first-seed", plan.firstSeed, "The first set's panel seed")
        ->capture_default_str()
        ->check(wholeNumber(0));
    const CLI::Validator wireFault(
        [](const std::string& value) {
            // A new plan for each value, thrown away after the check: the simulators get the text
            // of the fault, not what was parsed from it.
            WireFaultPlan scratch;
            const std::string why = scratch.add(value);
            return why.empty() ? why : value + ": " + why;
        },
        "");
    app.add_option("--wire-fault", wireFaults,
                   "A fault on each set's wire (repeatable; see tavo-tv-sim --help)")
        ->type_name("FAULT")
        ->check(wireFault);
    // The option is kept because its count tells a seed that was given from the default:
    // --wire-seed 0 is a seed like any other.
    auto* seedOption =
        app.add_option("--wire-seed", wireSeed, "The seed the sets' wire seeds are derived from")
            ->type_name("S")
            ->check(seedNumber());
    app.add_flag("--announce-start", announceStart,
                 "Each set passes its console's start line to the station");
    auto* persistFlag =
        app.add_flag("--persist-wb", persistWords, "Each set keeps its white-balance words in its folder");
    app.add_option("--simulator", plan.simulator, "The simulator to run")->capture_default_str();
    ConveyorPlan conveyor;
    double transport = 1;
    double dwell = 0;
    std::vector<std::string> setFaults;
    bool conveyorOn = false;
    // The options below that need this flag are refused as usage errors when it is missing.
    auto* conveyorFlag = app.add_flag("--conveyor", conveyorOn, "N fixtures, each showing set after set");
    app.add_option("--sets", conveyor.sets, "The sets each fixture shows (default: no end)")
        ->check(wholeNumber(1))
        ->needs(conveyorFlag);
    app.add_option("--transport", transport,
                   "Seconds from a set's leaving to the next one's arrival (default 1)")
        ->check(secondsOfADay())
        ->needs(conveyorFlag);
    auto* dwellOption = app.add_option("--dwell", dwell, "Seconds a set stays, whatever the station does")
                            ->check(secondsOfADay())
                            ->needs(conveyorFlag);
    const CLI::Validator setFault(
        [&conveyor](const std::string& value) {
            // Unlike the check of --wire-fault, this one also stores the fault, straight into the
            // conveyor's plan. The setFaults vector is only the option's target and is not read
            // afterwards, so dropping this check would lose the faults.
            const std::string why = conveyor.faults.add(value);
            return why.empty() ? why : value + ": " + why;
        },
        "");
    app.add_option("--set-fault", setFaults, "A fault on one set (repeatable)")
        ->type_name("FAULT")
        ->check(setFault)
        ->needs(conveyorFlag);
    app.footer(std::string("--set-fault FAULT, each on one set of a conveyor:\n") + SetFaults::syntax());
    try {
        app.parse(argc, argv);
        checkLineFile(plan.lineFile);
        // Thrown inside the try, so that this combination is reported and ends with status 2 like
        // any error the parser finds itself.
        if (conveyorOn && persistFlag->count() > 0)
            throw CLI::ValidationError("--persist-wb", "a conveyor's sets are each a fresh set");
    } catch (const CLI::ParseError& error) {
        // CLI11 prints the help or the error and returns 0 for a request for help; its various
        // non-zero codes all become 2, the status the help promises for usage.
        return app.exit(error) == 0 ? 0 : 2;
    }
    if (wirePacing) plan.commonOptions.emplace_back("--wire-pacing");
    // A conveyor's sets always boot with their start line.
    if (announceStart && !conveyorOn) plan.commonOptions.emplace_back("--announce-start");
    if (persistWords) plan.commonOptions.emplace_back("--persist-wb");
    // The option name is repeated for each fault: two faults add four arguments.
    for (const auto& fault : wireFaults)
        plan.commonOptions.insert(plan.commonOptions.end(), {"--wire-fault", fault});
    if (seedOption->count() > 0) plan.wireSeed = wireSeed;
    // The check has let through only "none" or a seed, so the conversion gets a number here.
    // Without a seed plan.meterBias stays empty, which differs from a seed of 0.
    if (meterBias != "none") plan.meterBias = std::stoull(meterBias);
    // An option left out stays an empty string and is not passed on, which leaves the default to
    // the simulator. With --meter-latency 20 two arguments are added, "--meter-latency" and "20".
    for (const auto& [option, value] : {std::pair{"--meter-latency", meterLatency},
                                        {"--meter-class", meterClass},
                                        {"--meter-noise", meterNoise},
                                        {"--meter-drift", meterDrift}})
        if (!value.empty()) plan.commonOptions.insert(plan.commonOptions.end(), {option, value});
    // Absolute: each simulator works in its own set folder.
    std::optional<FreshFolder> fresh;
    // Only a folder made here gets a FreshFolder and is removed at the end; one named with --dir
    // stays, with the sets' files in it. fresh is declared outside the branch so that it lives
    // until launch() returns.
    if (dir.empty()) {
        plan.dir = freshTemporaryFolder();
        fresh.emplace(plan.dir);
        std::printf("sets in %s\n", plan.dir.c_str());
    } else {
        plan.dir = std::filesystem::absolute(dir);
    }
    // Each ends before the folder goes: it stops and reaps every set first.
    if (conveyorOn) {
        conveyor.dir = plan.dir;
        conveyor.simulator = plan.simulator;
        conveyor.self = selfPath();
        conveyor.commonOptions = plan.commonOptions;
        conveyor.count = plan.count;
        conveyor.firstSeed = plan.firstSeed;
        conveyor.wireSeed = plan.wireSeed;
        conveyor.meterBias = plan.meterBias;
        // Empty means that no line file was asked for, so it is kept as it is and not turned into
        // a path.
        conveyor.lineFile =
            plan.lineFile.empty() ? plan.lineFile : std::filesystem::absolute(plan.lineFile).string();
        conveyor.transport = toMilliseconds(transport);
        // Left unset unless given, so that the initial 0 of dwell is not taken for a stay of no
        // time.
        if (dwellOption->count() > 0) conveyor.dwell = toMilliseconds(dwell);
        // Declared after fresh, as launcher is below, and so destroyed before it, also when run()
        // throws.
        Conveyor line(std::move(conveyor));
        return line.run();
    }
    SetLauncher launcher(std::move(plan));
    return launcher.run();
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output to a pipe or file is otherwise fully buffered, and a reader waiting for the
    // ports would see them late. It has to be set before anything is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Taken before the option parser, which requires N and does not know --release.
    if (argc >= 2 && std::strcmp(argv[1], "--release") == 0) return release(argc, argv);
    try {
        return launch(argc, argv);
    } catch (const std::exception& failure) {
        // Catching here also makes sure the stack is unwound, so the destructors in launch() run
        // and a temporary folder is removed after a failure; without a handler that is not
        // guaranteed.
        std::fprintf(stderr, "tavo-tv-sims: %s\n", failure.what());
        return 1;
    }
}
