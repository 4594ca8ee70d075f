#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "Invocation.h"
#include "ResultsRecorder.h"

// --db URL and --no-db, of the subcommands that keep their results (calibrate, line):
// without either, the station's own SQLite file (defaultStoreUrl()).
class StoreOption {
public:
    void add(CLI::App& subcommand);
    // The recorder of the run, which opens its store on a thread of its own: a store
    // that cannot be opened is warned of on standard error, and the reports (in
    // reportDir) are then the record. A URL of no engine the station knows is a usage
    // error.
    std::unique_ptr<ResultsRecorder> open(const Invocation& call, const std::string& reportDir) const;
    // The SQLite file the run writes into; empty when it keeps no SQLite store, or when
    // the station's own has no place (open then warns of it).
    std::string sqlitePath() const;

private:
    std::string url_;
    bool off_ = false;
};
