#include "SetPresence.h"

#include "CommandTable.h"
#include "StationError.h"
#include "StopAwareWait.h"

namespace {

// Any number but the unlock value, which the set would take for itself.
std::string probeNumber(const StationSecrets& secrets) { return secrets.unlockValue() == 1 ? "2" : "1"; }

}  // namespace

SetPresence::SetPresence(Station& station, const StationSecrets& secrets)
    : station_(station), probe_(CommandTable::parse({"challenge", probeNumber(secrets)}, secrets)) {}

bool SetPresence::heardStart(Port& port, Port::Clock::time_point deadline) {
    // A line that never falls quiet (a console's log) still gives way to the probe.
    while (Port::Clock::now() < deadline && port.readSome(heard_, deadline)) {
        if (heard_.find(startLine) != std::string::npos) {
            heard_.clear();
            return true;
        }
        // Only a start line cut across two reads matters of what came before.
        if (heard_.size() > startLine.size()) heard_.erase(0, heard_.size() - startLine.size());
    }
    return false;
}

bool SetPresence::answers() {
    const auto next = lastProbe_ + probeEvery;
    if (Port::Clock::now() < next && awaitInput(-1, next) == Waited::Stopped)
        throw StationError(ExitStatus::Interrupted, "interrupted");
    lastProbe_ = Port::Clock::now();
    heard_.clear();
    return station_.perform(probe_).status != ExitStatus::NoReply;
}

bool SetPresence::answersWithin(std::chrono::milliseconds within) {
    const auto deadline = Port::Clock::now() + within;
    try {
        do {
            if (answers()) return true;
        } while (Port::Clock::now() + probeEvery <= deadline);
    } catch (const StationError& error) {
        if (error.status() != ExitStatus::PortFailure) throw;
    }
    return false;
}
