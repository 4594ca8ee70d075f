#pragma once

#include <memory>
#include <string>

#include "ResultsStore.h"

// The store `serve` reads, opened when it is first needed and opened anew after any call
// that failed: a store that is missing or does not answer when serve starts, or that
// goes away while it serves, is served again once it is back. It is never made: a
// mistyped path stays no such store. One call at a time (the API takes turns).
class ReopeningStore final : public ResultsStore {
public:
    // Tries the store once; a failure is left for the first call to throw again.
    explicit ReopeningStore(std::string url);

    std::string describe() const override { return place_; }
    int storedVersion() override;
    void migrate() override;
    void beginRun(const RunRecord& run) override;
    void endRun(const std::string& uuid, const std::string& ended) override;
    void beginSet(const SetRow& set) override;
    void progress(const std::string& runUuid, const std::string& name, const SetProgress& progress) override;
    bool finishSet(const nlohmann::json& report) override;
    std::vector<SetRow> sets(const SetQuery& query) override;
    void eachSet(const SetQuery& query, const std::function<void(const SetRow&)>& each) override;
    std::vector<TemperatureRow> temperatures(const SetQuery& query) override;
    void summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                     const std::function<void(const TemperatureBrief&)>& eachTemperature) override;
    std::optional<nlohmann::json> report(const std::string& runUuid, const std::string& name) override;
    std::vector<nlohmann::json> learnt(const std::string& recipeDigest, std::size_t keep) override;
    void teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& name,
               const nlohmann::json& learnt) override;
    std::optional<std::string> runRecipe(const std::string& runUuid) override;

    // Why the store could not be opened when it was last tried; empty once it is open.
    // Like describe(), read it before the calls begin on other threads.
    const std::string& problem() const { return problem_; }

private:
    // The call on the open store; a store that failed is closed, for the next call to open.
    template <typename Call>
    auto on(Call&& call);
    ResultsStore& opened();

    const std::string url_;
    std::string place_;
    std::string problem_;
    std::unique_ptr<ResultsStore> store_;
};
