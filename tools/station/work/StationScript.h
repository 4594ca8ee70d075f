#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "JsonLog.h"
#include "Request.h"
#include "Station.h"
#include "StationError.h"
#include "StationSecrets.h"

// A script for `run`, in the format `run --help` gives (cli/RunSubcommand.cpp): every
// statement is checked before anything is sent, and a script must hold at least one.
class StationScript {
public:
    // Reads the script at path (a regular file), or from in when path is "-" (named
    // "(standard input)" in messages), at most InputFile::maxBytes. Throws StationError
    // (Usage) with one "FILE:LINE: problem" line for each bad line, when the script
    // holds no subcommand, or when it cannot be read; (Interrupted) when a stop signal
    // ended the wait for standard input.
    static StationScript load(const std::string& path, std::istream& in, const StationSecrets& secrets);

    // Runs the lines in order, each announced on out as "line N: <text>". A line whose
    // status is not the expected one is reported on err as "FILE:N: ..." and stops the
    // run, unless keepGoing. Returns Done when every line met its expectation, else the
    // status of the first line that did not (its own status, or UnexpectedReply when it
    // succeeded against an expected failure). A port failure ends the run at once.
    // With a log, each line ends with a "line" record for the set.
    ExitStatus run(Station& station, bool keepGoing, std::ostream& out, std::ostream& err,
                   JsonLog* log = nullptr, const std::string& set = {}) const;

private:
    // One script line that holds a subcommand.
    struct Statement {
        unsigned number;
        std::string text;
        Request request;
        ExitStatus expected;
    };

    static StationScript read(std::istream& in, const std::string& name, const StationSecrets& secrets);
    static Statement parseStatement(unsigned number, const std::string& text, const StationSecrets& secrets);

    std::string path_;
    std::vector<Statement> statements_;
};
