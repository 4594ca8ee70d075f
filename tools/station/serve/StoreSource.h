#pragma once

#include <string>

#include "LineSource.h"
#include "ResultsStore.h"

// A results store that a line, in this process or another, writes: the running line is
// its newest run.
class StoreSource : public LineSource {
public:
    explicit StoreSource(ResultsStore& store) : store_(store) {}

    std::vector<SetRow> line() override;
    std::vector<SetRow> sets(const SetQuery& query) override;
    std::optional<nlohmann::json> report(const SetRow& set) override;
    std::vector<TemperatureRow> temperatures(const SetQuery& query) override;
    std::optional<Recipe> recipe() override;
    // Read as `results summary` reads it: only what the figures need.
    nlohmann::json summary() override;
    // "ok" for a store of this tool's schema that answers; a line in another process
    // alone knows how far behind it is.
    std::string storeHealth() override;

private:
    ResultsStore& store_;
    // The newest run's recipe, read once a run.
    std::string recipeRun_;
    std::optional<Recipe> recipe_;
};
