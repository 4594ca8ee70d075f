// tavo-tv-sims: many simulated sets on one machine, each a tavo-tv-sim of its own with
// its own set folder, station port, panel and meter, started and stopped together.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <climits>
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

#include "MeterDrift.h"
#include "SetLauncher.h"
#include "WireFaultPlan.h"

namespace {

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
    "derived from SEED and K; --meter-drift goes to every set as it is. A set cannot be restarted under the "
    "launcher (its end stops the others):\n"
    "to restart sets, start each with tavo-tv-sim --set-dir DIR/setK --station-link\n"
    "DIR/setK/station --panel-seed N and the same options.";

// The simulator of the same build, beside this program.
std::string simulatorBesideThisProgram() {
    std::error_code failed;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string("tavo-tv-sim") : (self.parent_path() / "tavo-tv-sim").string();
}

std::filesystem::path freshTemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavo-sims-XXXXXX";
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
        std::filesystem::remove_all(path_, ignored);
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

private:
    std::filesystem::path path_;
};

// CLI11's own ranges print the largest double in full; these say what is wanted.
CLI::Validator wholeNumber(unsigned least) {
    return {[least](const std::string& value) {
                unsigned number = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
                const bool valid =
                    error == std::errc() && end == value.data() + value.size() && number >= least;
                return valid ? std::string()
                             : "not a whole number from " + std::to_string(least) + " to " +
                                   std::to_string(UINT_MAX) + ": " + value;
            },
            ""};
}

// "class", or what the validator takes.
CLI::Validator classOr(const CLI::Validator& number) {
    return {[number](std::string& value) { return value == "class" ? std::string() : number(value); }, ""};
}

// CLI11's own conversion takes "-3" as 2^64 - 3.
const CLI::Validator seedNumber(
    [](const std::string& value) {
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        const bool valid = error == std::errc() && end == value.data() + value.size();
        return valid ? std::string() : "not a number from 0 to 2^64 - 1: " + value;
    },
    "");

const CLI::Validator numberZeroOrAbove(
    [](const std::string& value) {
        double number = 0;
        const bool valid = CLI::detail::lexical_cast(value, number) && number >= 0 && std::isfinite(number);
        return valid ? std::string() : "not a number 0 or above: " + value;
    },
    "");

// The line file is written once every set runs: its folder must take it before any
// set starts.
void checkLineFile(const std::string& path) {
    if (path.empty()) return;
    std::string why;
    if (std::filesystem::is_directory(path)) {
        why = "is a folder";
    } else {
        std::string probe = path + ".XXXXXX";
        const int fd = ::mkstemp(probe.data());
        if (fd < 0) why = std::string("cannot be written: ") + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    if (!why.empty()) throw CLI::ValidationError("--line-file", path + ": " + why);
}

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
                if (value == "none" || seedNumber(value).empty()) return std::string();
                return "neither none nor a number from 0 to 2^64 - 1: " + value;
            },
            ""));
    app.add_option("--meter-drift", meterDrift, "Each set's meter's drift (see tavo-tv-sim --help)")
        ->type_name("DRIFT")
        ->check(CLI::Validator(
            [](const std::string& value) {
                return MeterDrift::parse(value) ? std::string()
                                                : "not " + std::string(MeterDrift::syntax) + ": " + value;
            },
            ""));
    app.add_option("--meter-noise", meterNoise, "The meters' repeatability, overriding their class's")
        ->check(numberZeroOrAbove);
    app.add_option("--first-seed", plan.firstSeed, "The first set's panel seed")
        ->capture_default_str()
        ->check(wholeNumber(0));
    const CLI::Validator wireFault(
        [](const std::string& value) {
            WireFaultPlan scratch;
            const std::string why = scratch.add(value);
            return why.empty() ? why : value + ": " + why;
        },
        "");
    app.add_option("--wire-fault", wireFaults,
                   "A fault on each set's wire (repeatable; see tavo-tv-sim --help)")
        ->type_name("FAULT")
        ->check(wireFault);
    auto* seedOption =
        app.add_option("--wire-seed", wireSeed, "The seed the sets' wire seeds are derived from")
            ->type_name("S")
            ->check(seedNumber);
    app.add_flag("--announce-start", announceStart,
                 "Each set passes its console's start line to the station");
    app.add_flag("--persist-wb", persistWords, "Each set keeps its white-balance words in its folder");
    app.add_option("--simulator", plan.simulator, "The simulator to run")->capture_default_str();
    try {
        app.parse(argc, argv);
        checkLineFile(plan.lineFile);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 2;
    }
    if (wirePacing) plan.commonOptions.emplace_back("--wire-pacing");
    if (announceStart) plan.commonOptions.emplace_back("--announce-start");
    if (persistWords) plan.commonOptions.emplace_back("--persist-wb");
    for (const auto& fault : wireFaults)
        plan.commonOptions.insert(plan.commonOptions.end(), {"--wire-fault", fault});
    if (seedOption->count() > 0) plan.wireSeed = wireSeed;
    if (meterBias != "none") plan.meterBias = std::stoull(meterBias);
    for (const auto& [option, value] : {std::pair{"--meter-latency", meterLatency},
                                        {"--meter-class", meterClass},
                                        {"--meter-noise", meterNoise},
                                        {"--meter-drift", meterDrift}})
        if (!value.empty()) plan.commonOptions.insert(plan.commonOptions.end(), {option, value});
    // Absolute: each simulator works in its own set folder.
    std::optional<FreshFolder> fresh;
    if (dir.empty()) {
        plan.dir = freshTemporaryFolder();
        fresh.emplace(plan.dir);
        std::printf("sets in %s\n", plan.dir.c_str());
    } else {
        plan.dir = std::filesystem::absolute(dir);
    }
    // Ends before the folder goes: it stops and reaps every set first.
    SetLauncher launcher(std::move(plan));
    return launcher.run();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return launch(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tavo-tv-sims: %s\n", failure.what());
        return 1;
    }
}
