/*
 * Starts the simulator and reads its first two output lines as the paths of its ports. The members
 * are initialised in declaration order, child first, and the station line must come before the
 * meter line, or the constructor throws.
 */
#include "SimProcess.h"

#include <stdexcept>

#include "TavoToolPaths.h"

namespace toolstest {
namespace {

// The text after prefix on the simulator's next line.
std::string announced(ChildProcess& child, const std::string& prefix) {
    const auto line = child.readLine(10s);
    if (!line || line->compare(0, prefix.size(), prefix) != 0) {
        throw std::runtime_error("tavo-tv-sim did not announce \"" + prefix + "PATH\"; its line \"" +
                                 line.value_or("") + "\", error output: " + child.errorOutput());
    }
    return line->substr(prefix.size());
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments)
    : child_(TAVO_TV_SIM_PROGRAM, arguments),
      stationPort_(announced(child_, "station port: ")),
      meterPort_(announced(child_, "meter port: ")) {}

std::optional<int> SimProcess::stop(int signal, std::vector<std::string>* printed) {
    child_.signal(signal);
    const auto status = child_.wait(5s);
    // Lines that wait pumped into the child's buffer come out first; the loop ends at 100 ms
    // without a line or at the end of output.
    if (printed != nullptr) {
        while (auto line = child_.readLine(100ms)) printed->push_back(*line);
    }
    return status;
}

}  // namespace toolstest
