// tavo-tv-sim: a simulated TV service process on the stand-in host. It creates every
// customer object as the host does, runs the factory console on a virtual serial line
// and tells on standard output what each command did to the host's state.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "FactoryFlow.h"
#include "SampleMedium.h"
#include "ServiceProcess.h"
#include "TavoBuildConfig.h"
#include "VirtualLine.h"

namespace {

constexpr const char* usage =
    "usage: tavo-tv-sim [--station-link PATH] [--wire-pacing]\n"
    "       tavo-tv-sim --factory-flow DIR\n"
    "       tavo-tv-sim --make-sample-medium DIR\n"
    "\n"
    "Without options: runs the factory console on a virtual serial line whose console\n"
    "end is " TAVO_UART_DEVICE
    ". The first line on standard output is \"station port: PATH\",\n"
    "the serial device a station opens (the pseudo-terminal itself, or PATH given with\n"
    "--station-link, a link to it). Each change a command makes to the TV's state is\n"
    "told in a line of its own. SIGINT or SIGTERM stops the console and the simulator\n"
    "with status 0.\n"
    "\n"
    "--wire-pacing        carry the bytes both ways at the factory line's rate, 10 bit\n"
    "                     times a byte at 115200 baud (86.8 us), as on a real set.\n"
    "\n"
    "--factory-flow DIR   run the factory-mode operations on the storage medium at DIR:\n"
    "                     CI+ key upgrade, MAC recovery from the placeholder address,\n"
    "                     panel switch, channel preset; status 0 when each did what\n"
    "                     was expected, 1 otherwise.\n"
    "--make-sample-medium DIR\n"
    "                     write a sample storage medium for --factory-flow at DIR.\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage.\n";

constexpr const char* consoleStartLine = "cus uart debug test loop start\n";
constexpr auto consoleStartLimit = std::chrono::seconds(10);

struct Options {
    std::string stationLink;
    std::string factoryFlow;
    std::string sampleMedium;
    bool wirePacing = false;
    bool help = false;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--wire-pacing") {
            options.wirePacing = true;
            continue;
        }
        std::string* value = option == "--station-link"         ? &options.stationLink
                             : option == "--factory-flow"       ? &options.factoryFlow
                             : option == "--make-sample-medium" ? &options.sampleMedium
                                                                : nullptr;
        if (value == nullptr || i + 1 >= argc || argv[i + 1][0] == '\0') {
            std::fprintf(stderr, "tavo-tv-sim: %s %s\n",
                         value == nullptr ? "unknown option" : "missing value for", option.c_str());
            return false;
        }
        *value = argv[++i];
    }
    const int modes =
        !options.factoryFlow.empty() + !options.sampleMedium.empty() + !options.stationLink.empty();
    if (modes > 1) {
        std::fprintf(
            stderr,
            "tavo-tv-sim: --station-link, --factory-flow and --make-sample-medium exclude each other\n");
        return false;
    }
    return true;
}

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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

int runConsole(const std::string& stationLink, bool wirePacing) {
    const int stopSignals = takeStopSignals();
    if (stopSignals < 0) {
        error(std::string("signalfd: ") + std::strerror(errno));
        return 1;
    }
    VirtualLine line(TAVO_UART_DEVICE, stationLink, wirePacing);
    const termios settingsAtStart = line.consoleSettings();
    ServiceProcess tv;
    tv.startConsole();
    if (!line.awaitConsoleText(consoleStartLine, consoleStartLimit)) {
        error("the console did not start on " TAVO_UART_DEVICE);
        return 1;
    }
    std::printf("station port: %s\n", line.stationPort().c_str());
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

int runFactoryFlow(const std::string& medium) {
    const FactoryFlow flow(medium);
    flow.prepareSet();
    ServiceProcess tv;
    return flow.run(tv.factoryMode()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines reach a pipe as they are written, so a station or a test sees each in time.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        if (!options.sampleMedium.empty()) {
            SampleMedium::create(options.sampleMedium);
            std::printf("sample medium written to %s\n", options.sampleMedium.c_str());
            return 0;
        }
        if (!options.factoryFlow.empty()) return runFactoryFlow(options.factoryFlow);
        return runConsole(options.stationLink, options.wirePacing);
    } catch (const std::exception& failure) {
        error(failure.what());
        return 1;
    }
}
