#include "ResultsStore.h"

void ResultsStore::eachSet(const SetQuery& query, const std::function<void(const SetRow&)>& each) {
    for (const SetRow& set : sets(query)) each(set);
}

void ResultsStore::summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                               const std::function<void(const TemperatureBrief&)>& eachTemperature) {
    SetQuery all = query;
    all.limit = 0;
    for (const SetRow& set : sets(all))
        eachSet({set.runUuid, set.name, set.serial, set.started, set.verdict});
    for (const TemperatureRow& row : temperatures(all)) {
        eachTemperature({row.runUuid, row.setName, row.choice, row.target, row.gainTolerance,
                         row.offsetTolerance, row.verdict, row.readings, row.gain.duv, row.offset.duv});
    }
}
