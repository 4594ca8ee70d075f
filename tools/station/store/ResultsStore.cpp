#include "ResultsStore.h"

#include <chrono>
#include <map>
#include <utility>

#include "IsoTime.h"

std::string ResultsStore::abandonedBefore() {
    return IsoTime::format(IsoTime::Clock::now() - std::chrono::milliseconds(abandonedAfterMs));
}

std::string ResultsStore::refusalToMigrate(int held) {
    if (held <= schemaVersion) return {};
    return "holds results of schema version " + std::to_string(held) +
           ", newer than this tavo-station knows (" + std::to_string(schemaVersion) +
           "): use the tavo-station that wrote it, or a newer one";
}

std::string ResultsStore::refusalToUse(int held) {
    if (held > schemaVersion) return refusalToMigrate(held);
    if (held == 0) return "holds no results tables yet: `tavo-station db init` makes them";
    if (held < schemaVersion)
        return "holds results of schema version " + std::to_string(held) +
               ": `tavo-station db migrate` brings it to version " + std::to_string(schemaVersion);
    return {};
}

std::string_view ResultsStore::storedVerdict(std::string_view stored, std::string_view progressAt,
                                             std::string_view started, std::string_view abandonedBefore) {
    const std::string_view lastHeard = progressAt.empty() ? started : progressAt;
    return stored == SetVerdict::running && lastHeard < abandonedBefore ? SetVerdict::abandoned : stored;
}

void ResultsStore::eachSet(const SetQuery& query, const std::function<void(const SetRow&)>& each) {
    for (const SetRow& set : sets(query)) each(set);
}

void ResultsStore::summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                               const std::function<void(const TemperatureBrief&)>& eachTemperature) {
    SetQuery all = query;
    all.limit = 0;
    const std::vector<TemperatureRow> rows = temperatures(all);
    std::map<std::pair<std::string, std::string>, SetTotals> totals;
    for (const TemperatureRow& row : rows) {
        totals[{row.runUuid, row.setIdOrName()}].add(row.verdict, row.readings);
    }
    for (const SetRow& set : sets(all)) {
        const auto found = totals.find({set.runUuid, set.idOrName()});
        eachSet({set.serial, set.started, set.verdict, found == totals.end() ? SetTotals{} : found->second});
    }
    for (const TemperatureRow& row : rows) {
        eachTemperature({row.choice, row.target, row.gainTolerance, row.offsetTolerance, row.verdict,
                         row.readings, row.gain.duv, row.offset.duv});
    }
}
