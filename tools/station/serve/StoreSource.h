#pragma once

#include <map>
#include <string>

#include "LineSource.h"
#include "ResultsStore.h"

// A results store that lines, in this process or others, write: the running line is
// every run of the day, its newest run whenever it began.
class StoreSource : public LineSource {
public:
    explicit StoreSource(ResultsStore& store) : store_(store) {}

    std::vector<SetRow> line(std::chrono::system_clock::time_point dayStart) override;
    std::vector<SetRow> sets(const SetQuery& query) override;
    std::optional<nlohmann::json> report(const SetRow& set) override;
    std::vector<TemperatureRow> temperatures(const SetQuery& query) override;
    std::optional<Recipe> recipe(const std::string& runUuid) override;
    // Read as `results summary` reads it: only what the figures need.
    nlohmann::json summary() override;
    // "ok" for a store of this tool's schema that answers; a line in another process
    // alone knows how far behind it is.
    std::string storeHealth() override;
    // The meters of the matrix file at path; before the server starts.
    void showMeters(std::string matrices) { matrices_ = std::move(matrices); }
    nlohmann::json meters() override;

private:
    ResultsStore& store_;
    std::string matrices_;
    // Each run's recipe, read once: a run's recipe never changes.
    std::map<std::string, std::optional<Recipe>> recipes_;
};
