/*
 * Runs the conveyor and the station as child processes and turns their output lines into timed
 * arrivals and calibrations. The conveyor starts first, because the station is given the line file
 * it writes. Each process has its own TimedLines reader, which hands lines to takeConveyor or
 * takeStation; these fill the maps and counters that the await methods test. State filled by one
 * reader is to be read through that same reader's wait or with, as arrivals() and calibrations()
 * do when they copy it.
 */
#include "ShiftRun.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "FactoryProtocol.h"
#include "MeterReadTime.h"
#include "SimulatedLine.h"
#include "TavoToolPaths.h"

namespace tavobench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Far above a whole shift's time: a limit only for a tool that is stuck.
constexpr auto shiftLimit = std::chrono::milliseconds(30min);
// Ten bit times a byte: start, eight data bits, stop.
constexpr double byteSeconds = 10.0 / factoryprotocol::lineBaud;

// Wire pacing and read times by meter class make the simulation spend the time that takeStation
// counts as each set's floor; changing either here skews the station's own time.
std::vector<std::string> conveyorArguments(const std::string& dir, const std::string& lineFile,
                                           unsigned fixtures, unsigned sets) {
    return {std::to_string(fixtures),
            "--conveyor",
            "--dir",
            dir,
            "--line-file",
            lineFile,
            "--sets",
            std::to_string(sets),
            "--transport",
            "0.5",
            "--wire-pacing",
            "--meter-latency",
            "class"};
}

// The frame is text with its bytes set apart by spaces, the reply is counted by character: "AA 01
// 0D" with a four-character reply makes 7 bytes.
double frameBytes(const json& record) {
    std::istringstream frame(record.value("frame", ""));
    std::size_t sent = 0;
    for (std::string byte; frame >> byte;) ++sent;
    return static_cast<double>(sent + record.value("reply", "").size());
}

double readSeconds(const json& reading) {
    static const MeterReadTime analyser = *MeterReadTime::ofClass("analyser");
    return std::chrono::duration<double>(analyser.at(reading.value("Y", 0.0))).count();
}

// The station's process, found by its report folder among its arguments.
pid_t processWith(const std::string& argument) {
    // /proc separates arguments by NUL, so the closing NUL keeps a folder from matching a longer
    // one that starts with the same path.
    const std::string wanted = std::string("--report-dir") + '\0' + argument + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string arguments{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (arguments.find("continuous") != std::string::npos && arguments.find(wanted) != std::string::npos)
            return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
    return -1;
}

}  // namespace

// The readers' callbacks write to members of this object, so the maps and counters must stay
// declared before the reader that fills them.
ShiftRun::ShiftRun(const tavotest::TempFolder& folder, const std::string& name, unsigned fixtures,
                   unsigned sets, const std::string& store)
    : fixtures_(fixtures),
      reportDir_(folder / (name + "-reports")),
      store_(store),
      conveyor_(TAVO_TV_SIMS_PROGRAM,
                conveyorArguments(folder / name, folder / (name + ".json"), fixtures, sets)),
      conveyorLines_(conveyor_,
                     [this](const std::string& line, Clock::time_point at) { takeConveyor(line, at); }) {
    if (!conveyorLines_.wait([this] { return ready_; }, 120s))
        throw std::runtime_error("the conveyor did not start: " + conveyor_.errorOutput());
    // The temporary stream closes at the end of this statement, so the recipe is on disk before
    // the station starts.
    std::ofstream(folder / (name + "-recipe.json")) << lineRecipeText;
    // takeStation needs the --json records, and processWith finds the process by --report-dir
    // followed directly by its folder as a separate argument.
    station_ = std::make_unique<toolstest::ChildProcess>(
        TAVO_STATION_PROGRAM, std::vector<std::string>{"--json", "line", folder / (name + ".json"),
                                                       folder / (name + "-recipe.json"), "--report-dir",
                                                       reportDir_, "--db", store, "--continuous"});
    stationLines_ = std::make_unique<TimedLines>(
        *station_, [this](const std::string& line, Clock::time_point at) { takeStation(line, at); });
}

pid_t ShiftRun::stationPid() {
    if (stationPid_ < 0) stationPid_ = processWith(reportDir_);
    if (stationPid_ < 0) throw std::runtime_error("the station's process is not to be found");
    return stationPid_;
}

// A station already stopped by the caller is not signalled again. It goes before the conveyor, so
// its fixtures are still there while it shuts down.
ShiftRun::~ShiftRun() {
    if (station_ && !stationLines_->ended()) stopStation();
    conveyor_.signal(SIGTERM);
    conveyorLines_.join();
    conveyor_.wait(30s);
}

void ShiftRun::takeConveyor(const std::string& line, Clock::time_point at) {
    // The set number is matched but not kept: a set's place in its fixture's vector stands for it,
    // so index 1 under fixture 3 pairs with the calibration "fixture3-2".
    static const std::regex arrived(R"(fixture(\d+): set \d+ arrived: (\S+) \(panel seed (\d+)\))");
    std::smatch match;
    if (line.starts_with("fixtures running: ")) {
        ready_ = true;
    } else if (line.ends_with(": no more sets")) {
        ++empty_;
    } else if (line.find(" arrived: ") != std::string::npos && std::regex_match(line, match, arrived)) {
        arrivals_[static_cast<unsigned>(std::stoul(match[1]))].push_back(
            {at, match[2], std::stoull(match[3])});
    }
}

void ShiftRun::takeStation(const std::string& line, Clock::time_point at) {
    // With exceptions off, a line that is not JSON gives a discarded value, which is no object and
    // is skipped.
    const json record = json::parse(line, nullptr, false);
    if (!record.is_object() || !record.contains("set")) return;
    // The set's first record creates its entry, and awaitEveryFixtureAt takes that entry as the
    // sign that the set has begun.
    Calibration& set = calibrations_[record.value("set", "")];
    const std::string step = record.value("step", "");
    if (!set.first) set.first = at;
    if (step != "result") set.last = at;
    if (step == "command") {
        // A command of 30000 us with 0.02 s of wire time adds 0.02 s to the floor and 0.01 s to
        // the answer time.
        const double wire = frameBytes(record) * byteSeconds;
        set.floorSeconds += wire;
        set.answerSeconds += record.value("duration_us", 0.0) / 1e6 - wire;
    } else if (step == "reading") {
        // A copy check's reading among them; its "copy" record repeats it.
        set.floorSeconds += readSeconds(record);
    } else if (step == "result") {
        set.result = at;
        set.verdict = record.value("verdict", "");
        set.report = record.value("report", "");
        ++results_;
    }
}

bool ShiftRun::awaitResults(unsigned count) {
    return stationLines_->wait([&] { return results_ >= count; }, shiftLimit);
}

bool ShiftRun::awaitEmpty() {
    return conveyorLines_.wait([&] { return empty_ == fixtures_; }, shiftLimit);
}

// Fixtures count from 1, so for set 2 it looks for "fixture1-2", "fixture2-2" and so on.
bool ShiftRun::awaitEveryFixtureAt(unsigned set) {
    return stationLines_->wait(
        [&] {
            for (unsigned f = 1; f <= fixtures_; ++f)
                if (!calibrations_.contains("fixture" + std::to_string(f) + "-" + std::to_string(set)))
                    return false;
            return true;
        },
        shiftLimit);
}

// The time runs to the end of the station's output as its reader stamped it, so the wait for the
// exit status is not in it.
std::pair<double, int> ShiftRun::stopStation() {
    const auto signalled = Clock::now();
    station_->signal(SIGTERM);
    stationLines_->join();
    const double seconds = std::chrono::duration<double>(*stationLines_->ended() - signalled).count();
    return {seconds, station_->wait(30s).value_or(-1)};
}

std::map<unsigned, std::vector<ShiftRun::Arrival>> ShiftRun::arrivals() {
    std::map<unsigned, std::vector<Arrival>> copy;
    conveyorLines_.with([&] { copy = arrivals_; });
    return copy;
}

// A set still under way is copied as it stands, with result empty; callers must check that before
// using it.
std::map<std::string, ShiftRun::Calibration> ShiftRun::calibrations() {
    std::map<std::string, Calibration> copy;
    stationLines_->with([&] { copy = calibrations_; });
    return copy;
}

}  // namespace tavobench
