#pragma once

#include <string>
#include <vector>

// The sets of a line run, from the line file: its format is the one `line --help`
// gives (cli/LineSubcommand.cpp). Names must fit a report's file name, and ports are
// told apart by the device they open, not by their spelling. Any fault throws
// StationError (Usage) naming the key.
class LineFile {
public:
    struct Set {
        std::string name;
        std::string port;
        std::string meter;
        std::string pattern;  // empty: the sim meter's own
    };

    // Reads a regular file of at most InputFile::maxBytes.
    static std::vector<Set> load(const std::string& path);
    // source names the file in messages.
    static std::vector<Set> parse(const std::string& text, const std::string& source);
};
