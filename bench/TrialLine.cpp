/*
 * Calibrates the same panel seeds under several wire conditions in one station run, then judges
 * how each set ended. The constructor starts one launcher per condition and files each set in
 * members_ under a name prefixed with its condition, the key that ties line file entries, station
 * records and reports together. run() calibrates them all, repeats on request those that ended on
 * the wire, stops the launchers and only then judges the words. Because it stops them, a TrialLine
 * serves one call of run().
 */
#include "TrialLine.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tavobench {
namespace {

using nlohmann::json;

// Room for the wire seeds of a trial's conditions.
constexpr unsigned seedsPerTrial = 64;

std::vector<std::string> launcherOptions(const WireCondition& condition, unsigned firstSeed,
                                         const std::vector<std::string>& options, unsigned wireSeed) {
    std::vector<std::string> all{"--first-seed", std::to_string(firstSeed), "--persist-wb", "--wire-seed",
                                 std::to_string(wireSeed)};
    all.insert(all.end(), options.begin(), options.end());
    all.insert(all.end(), condition.faults.begin(), condition.faults.end());
    return all;
}

// Each set's result record and command records, by its name.
struct SetRecords {
    json result;
    std::vector<json> commands;
};

// Records of other steps are dropped, and a set with commands but no result keeps a null result,
// which run() checks for.
std::map<std::string, SetRecords> recordsBySet(const StationRun& run) {
    std::map<std::string, SetRecords> sets;
    for (const json& record : run.records) {
        const std::string set = record.value("set", "");
        if (record["step"] == "result") sets[set].result = record;
        if (record["step"] == "command") sets[set].commands.push_back(record);
    }
    return sets;
}

}  // namespace

TrialLine::TrialLine(const tavotest::TempFolder& folder, const std::string& name,
                     const std::vector<WireCondition>& conditions, unsigned firstSeed, unsigned count,
                     const std::vector<std::string>& options, unsigned wireSeed)
    : folder_(folder), name_(name) {
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        const WireCondition& condition = conditions[c];
        // Each condition's wire draws its own faults: with one seed for all, a flip and a
        // drop would strike the same bytes of the same runs.
        const unsigned conditionSeed = wireSeed * seedsPerTrial + static_cast<unsigned>(c);
        // With wireSeed 51, condition 2 gets 51 * 64 + 2 = 3266; the seeds of different trials
        // stay apart as long as there are at most 64 conditions.
        lines_.push_back(
            std::make_unique<SimulatedLine>(folder, name + "-" + condition.name, count,
                                            launcherOptions(condition, firstSeed, options, conditionSeed)));
        // Counts up in the order of sets(), so the sets at the same place under each condition
        // share a panel seed and can be compared.
        unsigned seed = firstSeed;
        for (json entry : lines_.back()->sets()) {
            const std::string setName = condition.name + "-" + entry["name"].get<std::string>();
            const std::string setFolder =
                std::filesystem::path(entry["port"].get<std::string>()).parent_path();
            entry["name"] = setName;
            members_[setName] = {{condition.name, seed++, {}, 0, false, {}, 0}, entry, setFolder};
        }
    }
}

// For the name "paced", tag "first" and set "clean-a" this gives paced-first/clean-a.json in the
// folder, inside the directory that runLine() passes as --report-dir.
std::string TrialLine::reportPath(const std::string& tag, const std::string& set) const {
    return folder_ / (name_ + "-" + tag) + "/" + set + ".json";
}

StationRun TrialLine::runLine(const std::vector<Member*>& members, const std::string& tag) {
    json sets = json::array();
    for (const Member* member : members) sets.push_back(member->entry);
    const std::string lineFile = folder_ / (name_ + "-" + tag + ".json");
    // The temporary stream closes at the end of the statement, so the file is written out before
    // the station is started on it.
    std::ofstream(lineFile) << json{{"sets", sets}}.dump();
    const std::string recipe = folder_ / "recipe.json";
    std::ofstream(recipe) << lineRecipeText;
    return runStation(
        {"--json", "line", lineFile, recipe, "--report-dir", folder_ / (name_ + "-" + tag), "--no-db"});
}

std::vector<TrialSet> TrialLine::run(bool again) {
    // Pointers into members_ stay valid, as the map gains and loses no entries after the
    // constructor.
    std::vector<Member*> everySet;
    for (auto& [name, member] : members_) everySet.push_back(&member);
    const StationRun first = runLine(everySet, "first");
    std::map<std::string, SetRecords> firstRecords = recordsBySet(first);
    // Whether a run ended on the wire needs no stored words.
    std::vector<Member*> wireEnded;
    for (Member* member : everySet) {
        const std::string name = member->entry["name"];
        if (judgeSet(firstRecords[name].result, {}, reportPath("first", name), "").wire)
            wireEnded.push_back(member);
    }
    // Without a second run this stays empty, so secondRecords holds no set and none is marked as
    // run again.
    StationRun second;
    if (again && !wireEnded.empty()) second = runLine(wireEnded, "again");
    std::map<std::string, SetRecords> secondRecords = recordsBySet(second);
    // Stopped, the sets have stored all they were sent.
    lines_.clear();
    std::vector<TrialSet> judged;
    for (auto& [name, member] : members_) {
        TrialSet set = member.set;
        const SetRecords& records = firstRecords[name];
        // For a set with no records, operator[] above has just made an empty entry, whose result
        // is null. Past this check at() finds a time, since finishStation() notes one with each
        // result record.
        if (records.result.is_null()) throw std::runtime_error("the line run gave no result for " + name);
        set.outcome = judgeSet(records.result, records.commands, reportPath("first", name), member.folder);
        set.seconds = first.resultSeconds.at(name);
        if (secondRecords.contains(name)) {
            set.ranAgain = true;
            set.again = judgeSet(secondRecords[name].result, secondRecords[name].commands,
                                 reportPath("again", name), member.folder);
            set.secondsAgain = second.resultSeconds.at(name);
        }
        judged.push_back(set);
    }
    return judged;
}

}  // namespace tavobench
