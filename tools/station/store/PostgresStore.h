#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "PostgresConnection.h"
#include "PostgresSession.h"
#include "ResultsStore.h"

// The results on a plant's PostgreSQL server, shared by every station PC of its lines,
// through libpq: a connection URI, with the password in libpq's own places (a password
// file, PGPASSFILE, or PGPASSWORD), never in the URI. Every value goes to the server as
// a bound parameter; a set's result is one transaction, and the unique (run, set id) of a
// set makes a second station's finishing of the same set a no-op. A connection the
// server dropped is made again once before a call gives up with StoreError. Connecting
// and each statement have their deadlines, and a stop signal ends any wait: either drops
// the connection, and the next call connects anew. One connection, so the threads of a
// line take turns on it.
class PostgresStore : public ResultsStore {
public:
    // Connects within deadlines.connect. Throws StoreError.
    explicit PostgresStore(const std::string& uri, PostgresDeadlines deadlines = {});
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    std::string describe() const override;
    int storedVersion() override;
    void migrate() override;

    void beginRun(const RunRecord& run) override;
    void endRun(const std::string& uuid, const std::string& ended) override;
    void beginSet(const SetRow& set) override;
    void progress(const std::string& runUuid, const std::string& setId, const SetProgress& progress) override;
    bool finishSet(const nlohmann::json& report) override;

    std::vector<SetRow> sets(const SetQuery& query) override;
    std::vector<TemperatureRow> temperatures(const SetQuery& query) override;
    void summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                     const std::function<void(const TemperatureBrief&)>& eachTemperature) override;
    std::optional<nlohmann::json> report(const std::string& runUuid, const std::string& setId) override;
    std::vector<nlohmann::json> learnt(const std::string& recipeDigest, std::size_t keep) override;
    void teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& setId,
               const nlohmann::json& learnt) override;
    std::optional<std::string> runRecipe(const std::string& runUuid) override;

    // What makes uri unusable before anything is sent: a password in it, or a spelling
    // libpq does not take. Empty when there is nothing.
    static std::string problemOf(const std::string& uri);

private:
    // The work in one transaction on a live connection; once more on a new connection
    // when the server dropped the one it had.
    template <typename Work>
    auto inTransaction(Work&& work);
    template <typename Work>
    auto inCurrent(Work&& work);
    int versionIn(PostgresSession& session);
    // Throws the refusal, naming the store, unless it is empty.
    void refuse(const std::string& refusal) const;

    std::string place_;  // "PostgreSQL " and the URI, for describe() and every message
    PostgresConnection connection_;
    std::mutex mutex_;  // one connection, one call at a time, from any thread
};

// The results store on a PostgreSQL server, for a plant with many station PCs. uri is
// libpq's connection URI ("postgresql://..." or "postgres://..."); the password comes
// from libpq's environment and files (PGPASSFILE), never from the command line.
// Throws StoreError.
std::unique_ptr<ResultsStore> openPostgresStore(const std::string& uri);
