#include "StoreSource.h"

#include <algorithm>

namespace {

// More sets than a line has: the newest run's are among them.
constexpr std::size_t newestSets = 1000;

}  // namespace

std::vector<SetRow> StoreSource::line() {
    SetQuery query;
    query.limit = newestSets;
    std::vector<SetRow> rows = store_.sets(query);
    if (rows.empty()) return rows;
    const std::string newest = rows.front().runUuid;
    std::erase_if(rows, [&](const SetRow& set) { return set.runUuid != newest; });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SetRow& a, const SetRow& b) { return a.started < b.started; });
    return rows;
}

std::vector<SetRow> StoreSource::sets(const SetQuery& query) { return store_.sets(query); }

std::optional<nlohmann::json> StoreSource::report(const SetRow& set) {
    return store_.report(set.runUuid, set.name);
}
