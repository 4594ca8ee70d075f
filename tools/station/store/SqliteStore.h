#pragma once

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <string>

#include "ResultsStore.h"
#include "SqlDialect.h"

// The results store in one SQLite file, for a station PC: WAL, so that readers (a page,
// `results`) never wait for the line's writer; a busy timeout, and writes that wait
// their turn behind other processes' (BEGIN IMMEDIATE, retried while another writer
// holds the file); foreign keys on; every write in one transaction. One store may be
// used from many threads at once: they take turns on its connection.
class SqliteStore final : public ResultsStore {
public:
    // Opens the file, or makes it (its folder must exist) when opening allows. Throws
    // StoreError.
    explicit SqliteStore(const std::string& path, StoreOpening opening = StoreOpening::MakeMissing);
    ~SqliteStore() override;
    // What makes path no place for a store before it is opened: none given, or no folder
    // to hold it. Empty when there is nothing.
    static std::string problemOf(const std::string& path);
    // "?" placeholders, GLOB, and the summary's rows streamed through SqliteRowFeed.
    static const SqlDialect dialect;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    std::string describe() const override;
    int storedVersion() override;
    void migrate() override;
    void beginRun(const RunRecord& run) override;
    void endRun(const std::string& uuid, const std::string& ended) override;
    void beginSet(const SetRow& set) override;
    void progress(const std::string& runUuid, const std::string& setId, const SetProgress& progress) override;
    bool finishSet(const nlohmann::json& report) override;
    std::vector<SetRow> sets(const SetQuery& query) override;
    void eachSet(const SetQuery& query, const std::function<void(const SetRow&)>& each) override;
    std::vector<TemperatureRow> temperatures(const SetQuery& query) override;
    void summaryRows(const SetQuery& query, const std::function<void(const SetBrief&)>& eachSet,
                     const std::function<void(const TemperatureBrief&)>& eachTemperature) override;
    std::optional<nlohmann::json> report(const std::string& runUuid, const std::string& setId) override;
    std::vector<nlohmann::json> learnt(const std::string& recipeDigest, std::size_t keep) override;
    void teach(const std::string& recipeDigest, const std::string& runUuid, const std::string& setId,
               const nlohmann::json& learnt) override;
    std::optional<std::string> runRecipe(const std::string& runUuid) override;

private:
    // body in one transaction, on a store of this tool's schema version; rolled back
    // when it throws.
    void write(const std::function<void()>& body);
    void read(const std::function<void()>& body);
    void transaction(const char* begin, const std::function<void()>& body);
    void execute(const char* sql);
    int versionHeld();
    void requireCurrent();

    std::string path_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};
