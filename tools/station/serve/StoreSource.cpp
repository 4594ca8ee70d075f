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

std::string StoreSource::storeHealth() {
    const int version = store_.storedVersion();
    if (version != ResultsStore::schemaVersion)
        throw StoreError(store_.describe() + ": holds schema version " + std::to_string(version));
    return "ok";
}

std::optional<nlohmann::json> StoreSource::report(const SetRow& set) {
    return store_.report(set.runUuid, set.name);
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

std::optional<Recipe> StoreSource::recipe() {
    SetQuery newest;
    newest.limit = 1;
    const std::vector<SetRow> rows = store_.sets(newest);
    if (rows.empty()) return std::nullopt;
    if (rows.front().runUuid == recipeRun_) return recipe_;
    const std::optional<std::string> text = store_.runRecipe(rows.front().runUuid);
    if (!text) return std::nullopt;
    recipe_.reset();
    try {
        recipe_ = Recipe::parse(*text);
    } catch (const RecipeError&) {
        // A recipe this tool cannot read (a newer tool's): the page goes without its
        // tolerances.
    }
    recipeRun_ = rows.front().runUuid;
    return recipe_;
}
