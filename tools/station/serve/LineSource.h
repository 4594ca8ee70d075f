#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Recipe.h"
#include "ResultsStore.h"
#include "ResultsSummary.h"
#include "ShiftFigures.h"

// Where the line's page and its API read the sets from: the running line's own board,
// or a results store that a line in another process writes. Both give the store's rows,
// so that the figures are made one way.
class LineSource {
public:
    virtual ~LineSource() = default;

    // The sets of the running line, in its order. For a store, every run of the local
    // day that began at dayStart (the sets that started since) and every set of its
    // newest run: each run's sets together in their order, the runs in the order they
    // began.
    virtual std::vector<SetRow> line(std::chrono::system_clock::time_point dayStart) = 0;
    // Recent sets, newest first.
    virtual std::vector<SetRow> sets(const SetQuery& query) = 0;
    // The newest set of that name: its report once it has ended, otherwise nothing.
    // The name is looked up among the sets, never used as a path.
    virtual std::optional<nlohmann::json> report(const SetRow& set) = 0;
    // The colour temperatures of the ended sets among those the query chooses, newest set
    // first, as the store's rows.
    virtual std::vector<TemperatureRow> temperatures(const SetQuery& query) = 0;
    // The recipe the run began with; nothing when it is not known.
    virtual std::optional<Recipe> recipe(const std::string& runUuid) = 0;
    // The results store as /api/health tells it: "ok", "behind N" (N ended sets' results
    // not in it yet), "unreachable", or "off" (none). Throws StoreError for unreachable.
    virtual std::string storeHealth() = 0;
    // Each meter's correlation and drift state (MeterMatrixFile::states); null when the
    // source keeps no meters. Throws std::runtime_error when they cannot be read.
    virtual nlohmann::json meters() { return nullptr; }
    // A continuous line's shift figures at now, when this process runs it; nothing
    // otherwise.
    virtual std::optional<ShiftFigures::View> shift(std::chrono::system_clock::time_point /*now*/) {
        return std::nullopt;
    }
    // The results summary of the ended sets, as `results summary --json` gives it.
    virtual nlohmann::json summary() { return ResultsSummary(sets({}), temperatures({})).json(); }
};
