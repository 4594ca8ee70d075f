#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SetOutcome.h"
#include "SimulatedLine.h"
#include "StationRun.h"
#include "TempFolder.h"

namespace tavobench {

// A wire condition the simulated sets run under: the tavo-tv-sim options of its faults
// (none for the clean wire).
struct WireCondition {
    std::string name;  // a word, the start of its sets' names
    std::vector<std::string> faults;
};

// One set of a trial: its condition and panel seed, and how its runs ended.
struct TrialSet {
    std::string condition;
    unsigned seed = 0;
    SetOutcome outcome;
    double seconds = 0;  // from the start of the station's line run to its result
    // The set's run once more, after a first run that ended on the wire. Both runs'
    // words are judged against what the set holds after the second.
    bool ranAgain = false;
    SetOutcome again;
    double secondsAgain = 0;
};

// The same panel seeds under each condition at once: a tavo-tv-sims of count fresh
// sets for each, all of them calibrated by one `line` run of the station. Trials of
// other wire seeds draw other faults. The sets keep
// their words in their set folders, so that the words they hold can be judged after
// they have stopped.
class TrialLine {
public:
    TrialLine(const tavotest::TempFolder& folder, const std::string& name,
              const std::vector<WireCondition>& conditions, unsigned firstSeed, unsigned count,
              const std::vector<std::string>& options, unsigned wireSeed);

    // Calibrates every set once; with again, each whose run ended on the wire once more
    // in a second line run. The sets are stopped then, and each is judged.
    std::vector<TrialSet> run(bool again);

private:
    struct Member {
        TrialSet set;
        nlohmann::json entry;  // its line file's entry
        std::string folder;
    };

    // The line run of the members, its files named by the tag.
    StationRun runLine(const std::vector<Member*>& members, const std::string& tag);
    std::string reportPath(const std::string& tag, const std::string& set) const;

    const tavotest::TempFolder& folder_;
    std::string name_;
    std::vector<std::unique_ptr<SimulatedLine>> lines_;
    std::map<std::string, Member> members_;  // by the name in the line file
};

}  // namespace tavobench
