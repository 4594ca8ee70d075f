#include "StoreSource.h"

#include "MeterMatrixFile.h"

#include <algorithm>
#include <tuple>

#include "IsoTime.h"

namespace {

// More sets than a line has: the newest run's are among them.
constexpr std::size_t newestSets = 1000;

// Each run's sets together, the runs in the order they began.
void groupByRun(std::vector<SetRow>& rows) {
    std::map<std::string, std::string> began;
    for (const SetRow& set : rows) {
        auto [entry, fresh] = began.try_emplace(set.runUuid, set.started);
        if (!fresh && set.started < entry->second) entry->second = set.started;
    }
    std::sort(rows.begin(), rows.end(), [&](const SetRow& a, const SetRow& b) {
        return std::tie(began[a.runUuid], a.runUuid, a.started, a.name) <
               std::tie(began[b.runUuid], b.runUuid, b.started, b.name);
    });
}

}  // namespace

std::vector<SetRow> StoreSource::line(std::chrono::system_clock::time_point dayStart) {
    SetQuery today;
    today.since = IsoTime::format(dayStart);
    std::vector<SetRow> rows = store_.sets(today);
    // The newest run's sets from before the day began: a shift that goes on over midnight.
    SetQuery newest;
    newest.limit = newestSets;
    const std::vector<SetRow> latest = store_.sets(newest);
    for (const SetRow& set : latest) {
        if (set.runUuid == latest.front().runUuid && set.started < today.since) rows.push_back(set);
    }
    groupByRun(rows);
    return rows;
}

std::vector<SetRow> StoreSource::sets(const SetQuery& query) { return store_.sets(query); }

std::string StoreSource::storeHealth() {
    const int version = store_.storedVersion();
    if (version != ResultsStore::schemaVersion)
        throw StoreError(store_.describe() + ": holds schema version " + std::to_string(version));
    return "ok";
}

std::optional<nlohmann::json> StoreSource::report(const SetRow& set) {
    return store_.report(set.runUuid, set.idOrName());
}

std::vector<TemperatureRow> StoreSource::temperatures(const SetQuery& query) {
    return store_.temperatures(query);
}

nlohmann::json StoreSource::summary() {
    ResultsSummary figures;
    store_.summaryRows(
        {}, [&](const SetBrief& set) { figures.add(set); },
        [&](const TemperatureBrief& row) { figures.add(row); });
    return figures.json();
}

std::optional<Recipe> StoreSource::recipe(const std::string& runUuid) {
    const auto known = recipes_.find(runUuid);
    if (known != recipes_.end()) return known->second;
    const std::optional<std::string> text = store_.runRecipe(runUuid);
    // A run not yet in the store may be there at the next call.
    if (!text) return std::nullopt;
    std::optional<Recipe>& recipe = recipes_[runUuid];
    try {
        recipe = Recipe::parse(*text);
    } catch (const RecipeError&) {
        // A recipe this tool cannot read (a newer tool's): the page goes without its
        // tolerances.
    }
    return recipe;
}

nlohmann::json StoreSource::meters() {
    if (matrices_.empty()) return nullptr;
    return MeterMatrixFile(matrices_).states(std::chrono::system_clock::now());
}
