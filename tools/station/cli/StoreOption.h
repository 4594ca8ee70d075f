#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "Invocation.h"
#include "ResultsRecorder.h"
#include "ResultsStore.h"

// --db URL, the one store option of every subcommand that keeps or reads results
// (calibrate, line, db, results, serve); without it, the station's own SQLite file
// (defaultStoreUrl()). One failure rule: a URL the station cannot use (of no store it
// knows, holding a password, naming a folder that is missing) is a usage error when the
// command line is read, before anything is sent. A store that cannot be reached is each
// subcommand's own: calibrate and line warn and go on, db and results end with status 1
// and the reason, serve answers 503 until it can be read.
class StoreOption {
public:
    // The stores --db takes, for a subcommand's details: one line each from the table
    // of schemes, the default and the failure rule.
    static std::string help();
    // A subcommand's details with help() in them, before its exit statuses.
    static std::string withHelp(std::string_view details);

    // Adds --db; a subcommand whose own subcommands each take it adds it to each.
    void add(CLI::App& subcommand);
    // Adds --db, --no-db and --spool DIR, for the subcommands that keep their results.
    void addWithOff(CLI::App& subcommand);

    // The URL given, else the station's own store's. Throws StationError (Refused) when
    // there is no place for that.
    std::string url() const;
    // The store, for a subcommand that reads or keeps it itself. Throws StoreError when
    // it cannot be opened.
    std::unique_ptr<ResultsStore> open(StoreOpening opening) const;
    // The run's recorder, which opens its store on a thread of its own: a store that
    // cannot be opened is warned of on standard error, and its results wait in the
    // spool: --spool DIR, else reportDir/.spool, else (no reportDir) a spool folder
    // beside the station's own store.
    std::unique_ptr<ResultsRecorder> recorder(const Invocation& call, const std::string& reportDir) const;
    // The SQLite file the run writes into; empty when it keeps no SQLite store, or when
    // the station's own has no place (the recorder then warns of it).
    std::string sqlitePath() const;

private:
    CLI::Option* addDb(CLI::App& subcommand);

    std::string spoolDir(const std::string& reportDir) const;

    std::string url_;
    std::string spool_;
    bool off_ = false;
};
