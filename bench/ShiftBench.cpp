// A shift on the simulated line, every part a process (ShiftRun): 8 fixtures of
// tavo-tv-sims --conveyor, each showing 100 fresh sets (TAVO_BENCH_SHIFT_SETS sets
// each, when set) at wire pacing with the analyser's read times (50 ms a reading on
// the line's white and grey), the line recipe, 0.5 s of transport between sets; one
// tavo-station line --continuous recording into SQLite. A cycle is from a set's
// arrival to the next set's arrival at the same fixture.
//
// - Every set that arrived has one record in the store with its serial.
// - Confirmed first-pass yield: sets that passed whose panel, the model of their seed
//   in this process, shows both levels of each colour temperature within tolerance at
//   the words the report names.
// - The station's own share of a cycle: arrival to the result (the andon is told at
//   once) less the set's floor, the wire time of every byte and the meter's time of
//   every reading, against the mean cycle.
// - The station's resident memory after the 100th result, halfway and after the last;
//   its open descriptors other than the fixtures' lines (terminals and sockets, which
//   follow what each fixture is doing) after the 100th and the last.
// - Its CPU over 5 s once every fixture is out of sets.
// Then a stop: 8 fixtures whose second sets have begun, SIGTERM, the time until the
// station is gone and whether every fixture's report of every set begun was written.
// Then 4 fixtures × 40 sets into the PostgreSQL server the tests start, the server
// stopped from the 54th result to the 107th: every set once, and the time from the
// server's return until the spool is empty.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "BenchMain.h"
#include "Colour.h"
#include "PanelModel.h"
#include "PostgresServer.h"
#include "ShiftRun.h"
#include "TavoToolPaths.h"

namespace tavobench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr unsigned shiftFixtures = 8;
constexpr unsigned fullShiftSets = 100;
constexpr unsigned memoryFirstSet = 100;
constexpr auto idleWindow = 5s;

unsigned shiftSets() {
    const char* sets = std::getenv("TAVO_BENCH_SHIFT_SETS");
    return sets ? static_cast<unsigned>(std::stoul(sets)) : fullShiftSets;
}

// VmRSS of /proc/PID/status, in kB.
double residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
    return 0;
}

// Open descriptors that are not a terminal or a socket.
double otherDescriptors(pid_t pid) {
    double count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code failed;
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        if (!failed && !target.starts_with("/dev/pts/") && !target.starts_with("socket:")) ++count;
    }
    return count;
}

// utime + stime of /proc/PID/stat, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How many of the store's records carry each serial.
std::map<std::string, unsigned> storedSerials(const std::string& store) {
    const auto listed =
        toolstest::run(TAVO_STATION_PROGRAM, {"results", "sets", "--db", store, "--json"}, 120s);
    if (listed.status != 0) throw std::runtime_error("results sets: " + listed.err);
    std::map<std::string, unsigned> counts;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ++counts[json::parse(line).value("serial", "")];
    return counts;
}

// Sets that arrived with no record in the store, and records beyond one for each.
void countLosses(benchmark::State& state, ShiftRun& run) {
    const auto counts = storedSerials(run.store());
    std::set<std::string> arrived;
    for (const auto& [fixture, sets] : run.arrivals())
        for (const auto& set : sets) arrived.insert(set.serial);
    double lost = 0, duplicated = 0;
    for (const std::string& serial : arrived) lost += counts.contains(serial) ? 0 : 1;
    for (const auto& [serial, count] : counts) duplicated += arrived.contains(serial) ? count - 1 : count;
    state.counters["arrived"] = static_cast<double>(arrived.size());
    state.counters["lost"] = lost;
    state.counters["duplicated"] = duplicated;
}

// Both levels of every colour temperature within tolerance on the panel itself.
bool confirmed(const PanelModel& panel, const json& report) {
    for (const json& temperature : report.at("colour_temperatures")) {
        whitebalance::Words words{};
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = temperature.at("words").at(i).get<std::uint16_t>();
        const whitebalance::Chromaticity target{temperature["target"]["x"], temperature["target"]["y"]};
        const auto miss = [&](double level) {
            return colour::deltaUv(colour::chromaticity(panel.light(level, words)), target);
        };
        const json& levels = report["recipe"]["pattern_levels"];
        if (miss(levels["gain"]) > temperature["tolerance_duv"]["gain"].get<double>() ||
            miss(levels["offset"]) > temperature["tolerance_duv"]["offset"].get<double>())
            return false;
    }
    return true;
}

// The yield, the cycle and the station's share of it.
void judgeSets(benchmark::State& state, ShiftRun& run) {
    const auto arrivals = run.arrivals();
    const auto calibrations = run.calibrations();
    double passed = 0, confirmedPassed = 0, cycles = 0, cycleSeconds = 0, sets = 0, ownSeconds = 0;
    double toFirstSeconds = 0, tailSeconds = 0, answerSeconds = 0;
    for (const auto& [fixture, shown] : arrivals) {
        for (std::size_t k = 0; k < shown.size(); ++k) {
            if (k + 1 < shown.size()) {
                cycleSeconds += std::chrono::duration<double>(shown[k + 1].at - shown[k].at).count();
                ++cycles;
            }
            const auto found =
                calibrations.find("fixture" + std::to_string(fixture) + "-" + std::to_string(k + 1));
            if (found == calibrations.end() || !found->second.result) continue;
            const ShiftRun::Calibration& set = found->second;
            ++sets;
            ownSeconds += std::chrono::duration<double>(*set.result - shown[k].at).count() - set.floorSeconds;
            toFirstSeconds += std::chrono::duration<double>(*set.first - shown[k].at).count();
            tailSeconds += std::chrono::duration<double>(*set.result - set.last).count();
            answerSeconds += set.answerSeconds;
            if (set.verdict != "pass") continue;
            ++passed;
            std::ifstream file(set.report);
            if (confirmed(PanelModel(shown[k].panelSeed), json::parse(file))) ++confirmedPassed;
        }
    }
    state.counters["sets"] = sets;
    state.counters["passed"] = passed;
    state.counters["confirmed"] = confirmedPassed;
    state.counters["cycle_s"] = cycleSeconds / cycles;
    state.counters["own_s"] = ownSeconds / sets;
    state.counters["to_first_s"] = toFirstSeconds / sets;
    state.counters["tail_s"] = tailSeconds / sets;
    state.counters["answer_s"] = answerSeconds / sets;
}

void shift(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-shift-bench");
        ShiftRun run(folder, "shift", shiftFixtures, shiftSets(), "sqlite:" + (folder / "results.db"));
        const unsigned total = shiftFixtures * shiftSets();
        const unsigned first = std::min(memoryFirstSet, total);
        if (!run.awaitResults(first)) return state.SkipWithError("the shift stopped before its first sets");
        state.counters["rss_first_kb"] = residentKb(run.stationPid());
        state.counters["fds_first"] = otherDescriptors(run.stationPid());
        // Halfway as well: whether what grew since the first sets goes on growing.
        if (!run.awaitResults(total / 2)) return state.SkipWithError("the shift stopped halfway");
        state.counters["rss_middle_kb"] = residentKb(run.stationPid());
        if (!run.awaitResults(total)) return state.SkipWithError("the shift did not end");
        state.counters["rss_last_kb"] = residentKb(run.stationPid());
        state.counters["fds_last"] = otherDescriptors(run.stationPid());
        state.counters["first_set"] = first;
        state.counters["last_set"] = total;
        if (!run.awaitEmpty()) return state.SkipWithError("the conveyor did not empty");
        // Every fixture finds its port gone once the last set has left.
        std::this_thread::sleep_for(2s);
        const double before = cpuSeconds(run.stationPid());
        std::this_thread::sleep_for(idleWindow);
        state.counters["idle_cpu_pct"] =
            100 * (cpuSeconds(run.stationPid()) - before) / std::chrono::duration<double>(idleWindow).count();
        judgeSets(state, run);
        run.stopStation();
        countLosses(state, run);
    }
}

// Every set begun has its report in its fixture's folder.
bool everyReportWritten(ShiftRun& run) {
    std::map<std::string, unsigned> begun;
    for (const auto& [id, set] : run.calibrations()) ++begun[id.substr(0, id.rfind('-'))];
    for (const auto& [fixture, count] : begun) {
        const auto files = std::filesystem::directory_iterator(run.reportDir() + "/" + fixture);
        if (static_cast<unsigned>(std::distance(begin(files), end(files))) != count) return false;
    }
    return begun.size() == run.fixtures();
}

void stop(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-shift-bench");
        ShiftRun run(folder, "stop", shiftFixtures, 3, "sqlite:" + (folder / "results.db"));
        if (!run.awaitEveryFixtureAt(2))
            return state.SkipWithError("the fixtures did not reach their second sets");
        const auto [seconds, status] = run.stopStation();
        state.counters["stop_s"] = seconds;
        state.counters["status"] = status;
        state.counters["reports"] = everyReportWritten(run);
    }
}

void storeDown(benchmark::State& state) {
    for (auto _ : state) {
        const tavotest::TempFolder folder("tavo-shift-bench");
        tavotest::PostgresServer server;
        constexpr unsigned fixtures = 4, sets = 40, total = fixtures * sets;
        ShiftRun run(folder, "down", fixtures, sets, server.uri());
        if (!run.awaitResults(total / 3)) return state.SkipWithError("the shift stopped early");
        server.stop();
        if (!run.awaitResults(2 * total / 3))
            return state.SkipWithError("the shift stopped with the store down");
        server.start();
        const auto back = std::chrono::steady_clock::now();
        const std::string spool = run.reportDir() + "/.spool";
        const auto empty = [&] {
            return !std::filesystem::exists(spool) || std::filesystem::is_empty(spool);
        };
        while (!empty() && std::chrono::steady_clock::now() < back + 5min) std::this_thread::sleep_for(50ms);
        state.counters["catch_up_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
        state.counters["spool_empty"] = empty();
        if (!run.awaitEmpty()) return state.SkipWithError("the conveyor did not empty");
        run.stopStation();
        countLosses(state, run);
    }
}

BENCHMARK(shift)->Name("shift")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(stop)->Name("shift-stop")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(storeDown)->Name("shift-store-down")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tavobench
