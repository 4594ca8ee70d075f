/*
 * Maps errors, calibration results and whole lines to one ExitStatus, which then becomes a name
 * for the records or a number for the process. Two of the mappings also read the signal held by
 * StopSignal, so their answer depends on when they are called.
 */
#include "ExitStatuses.h"

#include <algorithm>

#include "Equipment.h"
#include "StopSignal.h"

std::string_view ExitStatuses::name(ExitStatus status) {
    switch (status) {
        case ExitStatus::Done:
            return "done";
        case ExitStatus::Refused:
            return "refused";
        case ExitStatus::Usage:
            return "usage";
        case ExitStatus::NoReply:
            return "no-reply";
        case ExitStatus::PortFailure:
            return "port-failure";
        case ExitStatus::UnexpectedReply:
            return "unexpected-reply";
        case ExitStatus::Interrupted:
            return "interrupted";
    }
    // Reached for a value outside the enumerators above; without a default case, compilers can
    // warn when a new one is not handled.
    return "unknown";
}

int ExitStatuses::process(ExitStatus status) {
    // SIGINT, signal 2, gives 130.
    return status == ExitStatus::Interrupted ? 128 + StopSignal::received() : static_cast<int>(status);
}

ExitStatus ExitStatuses::ofEquipment(const std::exception& error) {
    return dynamic_cast<const EquipmentError*>(&error) != nullptr ? ExitStatus::Usage : ExitStatus::Refused;
}

ExitStatus ExitStatuses::ofCalibration(const CalibrationResult& result,
                                       std::optional<ExitStatus> failedCommand, bool outputsLost) {
    if (result.passed) return outputsLost ? ExitStatus::Refused : ExitStatus::Done;
    // The signal is tested before the failed command, because a stop can itself make a command
    // fail. With no failure recorded, a result that did not pass is Refused even if a signal has
    // arrived.
    if (!result.failure.empty() && StopSignal::received() != 0) return ExitStatus::Interrupted;
    if (!result.failure.empty() && failedCommand) return *failedCommand;
    return ExitStatus::Refused;
}

ExitStatus ExitStatuses::ofLine(const std::vector<ExitStatus>& sets) {
    const auto is = [](ExitStatus wanted) {
        return [wanted](ExitStatus status) { return status == wanted; };
    };
    // One interrupted set outweighs the others: Done, Refused, Interrupted gives Interrupted. An
    // empty list gives Done, since all_of holds for no elements.
    if (std::any_of(sets.begin(), sets.end(), is(ExitStatus::Interrupted))) return ExitStatus::Interrupted;
    return std::all_of(sets.begin(), sets.end(), is(ExitStatus::Done)) ? ExitStatus::Done
                                                                       : ExitStatus::Refused;
}
