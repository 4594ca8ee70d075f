#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavobench {

// How one set's calibration by a `line` run ended, judged from outside the station: its
// result record, its command records, its report, and the words the simulated set
// stored in its set folder (tavo-tv-sim --persist-wb) once it has stopped.
struct SetOutcome {
    int exitStatus = -1;
    std::string verdict;  // the report's "pass" or "fail"; empty when no report was written
    // Ended on the wire: the failure kind "wire" where the station names one, else the
    // exit status of a reply that never came, a port lost or a reply not of its form.
    bool wire = false;
    // The set holds every word its report names: each colour temperature's words on
    // the reference source, and each copy's words on its source.
    bool wordsHeld = false;
    // Direct sets whose value lies outside 0..2040, is not a multiple of 8, or is not
    // what the frame's level byte carries.
    unsigned wordsOutside = 0;

    bool passed() const { return exitStatus == 0 && verdict == "pass"; }
    // What a run on a clean wire with the same panel would also have done.
    bool matches(const SetOutcome& clean) const {
        return !wire && wordsHeld && verdict == clean.verdict && exitStatus == clean.exitStatus;
    }
};

// The set's outcome from its result record, its command records, its report file and
// its set folder.
SetOutcome judgeSet(const nlohmann::json& result, const std::vector<nlohmann::json>& commands,
                    const std::string& reportPath, const std::string& setFolder);

}  // namespace tavobench
