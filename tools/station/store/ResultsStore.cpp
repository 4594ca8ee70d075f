#include "ResultsStore.h"

#include <chrono>
#include <map>
#include <utility>

#include "IsoTime.h"

std::string ResultsStore::abandonedBefore() {
    return IsoTime::format(IsoTime::Clock::now() - std::chrono::milliseconds(abandonedAfterMs));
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
        totals[{row.runUuid, row.setName}].add(row.verdict, row.readings);
    }
    for (const SetRow& set : sets(all)) {
        const auto found = totals.find({set.runUuid, set.name});
        eachSet({set.serial, set.started, set.verdict, found == totals.end() ? SetTotals{} : found->second});
    }
    for (const TemperatureRow& row : rows) {
        eachTemperature({row.choice, row.target, row.gainTolerance, row.offsetTolerance, row.verdict,
                         row.readings, row.gain.duv, row.offset.duv});
    }
}
