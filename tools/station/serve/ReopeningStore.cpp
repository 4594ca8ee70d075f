/*
 * Forwards each results-store call to an inner store that is opened on demand. The forwarding
 * methods hand a lambda to on(), which gets the open store from opened(), runs the call and drops
 * the store if it throws StoreError, so that the next call opens a new one. The failed call is not
 * tried again: its error goes on to the caller. Nothing here locks, so the caller has to keep the
 * calls apart.
 */
#include "ReopeningStore.h"

#include <utility>

#include "StoreSchemes.h"

ReopeningStore::ReopeningStore(std::string url) : url_(std::move(url)) {
    // Set before the store is tried, so that describe() has a place to give even when opening
    // fails; a store that opens replaces it with its own description.
    place_ = StoreSchemes::place(url_);
    try {
        place_ = opened().describe();
    } catch (const StoreError&) {
        // The first request says so, with 503; the caller may warn of problem().
    }
}

// The reference holds only until a failing call resets store_, so it must not be kept from one
// call to the next.
ResultsStore& ReopeningStore::opened() {
    if (!store_) {
        try {
            store_ = openResultsStore(url_, StoreOpening::ExistingOnly);
            problem_.clear();
        } catch (const StoreError& error) {
            // store_ is still null here, so the next call tries to open again while problem()
            // gives this reason.
            problem_ = error.what();
            throw;
        }
    }
    return *store_;
}

template <typename Call>
auto ReopeningStore::on(Call&& call) {
    ResultsStore& store = opened();
    try {
        return call(store);
    } catch (const StoreError&) {
        // Only a StoreError closes the store; another exception, such as one from a caller's
        // callback, passes through and leaves it open.
        store_.reset();
        throw;
    }
}

int ReopeningStore::storedVersion() {
    return on([](ResultsStore& store) { return store.storedVersion(); });
}

void ReopeningStore::migrate() {
    on([](ResultsStore& store) { store.migrate(); });
}

void ReopeningStore::beginRun(const RunRecord& run) {
    on([&](ResultsStore& store) { store.beginRun(run); });
}

void ReopeningStore::endRun(const std::string& uuid, const std::string& ended) {
    on([&](ResultsStore& store) { store.endRun(uuid, ended); });
}

void ReopeningStore::beginSet(const SetRow& set) {
    on([&](ResultsStore& store) { store.beginSet(set); });
}

void ReopeningStore::progress(const std::string& runUuid, const std::string& name,
                              const SetProgress& progress) {
    on([&](ResultsStore& store) { store.progress(runUuid, name, progress); });
}

bool ReopeningStore::finishSet(const nlohmann::json& report) {
    return on([&](ResultsStore& store) { return store.finishSet(report); });
}

std::vector<SetRow> ReopeningStore::sets(const SetQuery& query) {
    return on([&](ResultsStore& store) { return store.sets(query); });
}

void ReopeningStore::eachSet(const SetQuery& query, const std::function<void(const SetRow&)>& each) {
    on([&](ResultsStore& store) { store.eachSet(query, each); });
}

std::vector<TemperatureRow> ReopeningStore::temperatures(const SetQuery& query) {
    return on([&](ResultsStore& store) { return store.temperatures(query); });
}

void ReopeningStore::summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                                 const std::function<void(const TemperatureBrief&)>& eachTemperature) {
    on([&](ResultsStore& store) { store.summaryRows(query, eachSet, eachTemperature); });
}

std::optional<nlohmann::json> ReopeningStore::report(const std::string& runUuid, const std::string& name) {
    return on([&](ResultsStore& store) { return store.report(runUuid, name); });
}

std::vector<nlohmann::json> ReopeningStore::learnt(const std::string& recipeDigest, std::size_t keep) {
    return on([&](ResultsStore& store) { return store.learnt(recipeDigest, keep); });
}

void ReopeningStore::teach(const std::string& recipeDigest, const std::string& runUuid,
                           const std::string& name, const nlohmann::json& learnt) {
    on([&](ResultsStore& store) { store.teach(recipeDigest, runUuid, name, learnt); });
}

std::optional<std::string> ReopeningStore::runRecipe(const std::string& runUuid) {
    return on([&](ResultsStore& store) { return store.runRecipe(runUuid); });
}
