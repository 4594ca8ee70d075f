#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "GlobalOptions.h"
#include "JsonLog.h"
#include "Recipe.h"
#include "Station.h"
#include "StationSecrets.h"

// What a subcommand's runner is given: the global options, the streams, and with
// --json the records; and what the runners share in reading them.
class Invocation {
public:
    static constexpr std::string_view programName = "tavo-station";

    Invocation(const GlobalOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
               JsonLog* log)
        : options(options), in(in), out(out), err(err), log(log) {}

    // Throws StationError (Usage).
    [[noreturn]] static void usage(const std::string& message);

    // The build's secrets, or those of --key-file and --unlock-file.
    StationSecrets secrets() const;
    Station::Options session() const;
    // Where results for a person go: nowhere when standard output holds the records.
    std::ostream& people() const;
    static std::ostream& nowhere();
    // The set's name in the records: its port.
    const std::string& setName() const { return options.port; }
    // The "result" record of a run on one port, with --json.
    void recordEnding(ExitStatus status, const std::string& problem) const;
    // The recipe at path; a bad one is a usage error naming the key.
    static Recipe recipe(const std::string& path);
    // Proves that a file can be made with the pattern (ending in XXXXXX), as the reports
    // are written: a temporary file made beside it and removed again. Otherwise the
    // whole calibration would run only to lose its result.
    static void proveWritable(const std::string& option, const std::string& path, std::string pattern);

    const GlobalOptions& options;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    JsonLog* log;
};
