// tavo-tv-sim: a simulated TV service process on the stand-in host. It creates every
// customer object as the host does, runs the factory console on a virtual serial line
// and tells on standard output what each command did to the host's state.

#include <sys/signalfd.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "FactoryFlow.h"
#include "FactoryProtocol.h"
#include "MeterSocket.h"
#include "SampleMedium.h"
#include "ServiceProcess.h"
#include "SetFolder.h"
#include "SimOptions.h"
#include "StoredWords.h"
#include "TavoBuildConfig.h"
#include "VirtualLine.h"

namespace {

constexpr auto consoleStartLimit = std::chrono::seconds(10);

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void error(const std::string& message) { std::fprintf(stderr, "tavo-tv-sim: %s\n", message.c_str()); }

// The stop signals are taken from a descriptor in the relay loop, so they are blocked
// before any thread starts: every thread inherits the mask.
int takeStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

// The meter's scatter has a generator of its own: drawn from the panel's seed itself
// it would repeat the draws that made the panel.
std::optional<std::uint64_t> meterSeedFor(std::optional<std::uint64_t> panelSeed) {
    if (!panelSeed) return std::nullopt;
    return *panelSeed ^ 0x9e3779b97f4a7c15u;
}

// A path given on the command line, as it names a file after the simulator has moved
// into its set folder.
std::string fromStart(const std::string& path) {
    return path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string();
}

MeterRepeatability repeatabilityOf(const SimOptions& options) {
    if (options.meterNoise) return MeterRepeatability::ofSigma(*options.meterNoise);
    return *MeterRepeatability::ofClass(options.meterClass);
}

// Eight digits, SplitMix64 of the seed: the meter of a seed tells the same one each run.
std::string serialFrom(std::uint64_t seed) {
    std::uint64_t mixed = seed + 0x9e3779b97f4a7c15U;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9U;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebU;
    mixed ^= mixed >> 31;
    char text[16];
    std::snprintf(text, sizeof text, "%08llu", static_cast<unsigned long long>(mixed % 100000000U));
    return text;
}

// A meter is its own error: the bias seed names it; without one, the set's own meter.
PanelMeter::Setup meterSetup(const SimOptions& options) {
    const auto scatterSeed = meterSeedFor(options.panelSeed);
    PanelMeter::Setup setup{
        .panelSeed = options.panelSeed,
        .repeatability = repeatabilityOf(options),
        .scatterSeed = scatterSeed,
        .latency = options.meterLatency,
        .classReadTime = *MeterReadTime::ofClass(options.meterClass),
        .response = std::nullopt,
        .drift = options.meterDrift,
        .serial = serialFrom(options.meterBias.value_or(scatterSeed.value_or(0))),
    };
    const auto figures = MeterResponse::ofClass(options.meterClass);
    if (options.meterBias && figures) setup.response.emplace(*figures, *options.meterBias);
    return setup;
}

int runConsole(const SimOptions& options) {
    const int stopSignals = takeStopSignals();
    if (stopSignals < 0) {
        error(std::string("signalfd: ") + std::strerror(errno));
        return 1;
    }
    const std::string stationLink = fromStart(options.stationLink);
    const SetFolder set(options.setDir);
    VirtualLine line(TAVO_UART_DEVICE, stationLink, options.wirePacing, options.wireFaults);
    const termios settingsAtStart = line.consoleSettings();
    // Outlives the service process, which saves to it.
    std::optional<StoredWords> words;
    ServiceProcess tv;
    if (options.persistWords) {
        words.emplace(set.path() + "/" + StoredWords::fileName);
        tv.keepWordsIn(*words);
    }
    tv.startConsole();
    if (!line.awaitConsoleText(factoryprotocol::startLine, consoleStartLimit, options.announceStart)) {
        error("the console did not start on " TAVO_UART_DEVICE);
        return 1;
    }
    const MeterSocket meter(set.path() + "/meter", PanelMeter(meterSetup(options)));
    std::printf("station port: %s\n", line.stationPort().c_str());
    std::printf("meter port: %s\n", meter.path().c_str());
    const auto woken = line.relayUntilReadable({stopSignals, tv.consoleEndedFd()});
    tv.stopConsole();
    if (woken == 1) {
        error("the console stopped by itself");
        return 1;
    }
    if (!sameSettings(settingsAtStart, line.consoleSettings())) {
        error("the console left the serial line's settings changed");
        return 1;
    }
    std::puts("serial line settings restored");
    return 0;
}

int runFactoryFlow(const SimOptions& options) {
    const FactoryFlow flow(fromStart(options.factoryFlow));
    const SetFolder set(options.setDir);
    flow.prepareSet();
    ServiceProcess tv;
    return flow.run(tv.factoryMode()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines reach a pipe as they are written, so a station or a test sees each in time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = 0;
    const auto options = SimOptions::parse(argc, argv, status);
    if (!options) return status;
    try {
        if (!options->sampleMedium.empty()) {
            SampleMedium::create(options->sampleMedium);
            std::printf("sample medium written to %s\n", options->sampleMedium.c_str());
            return 0;
        }
        if (!options->factoryFlow.empty()) return runFactoryFlow(*options);
        return runConsole(*options);
    } catch (const std::exception& failure) {
        error(failure.what());
        return 1;
    }
}
