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
        std::string serial;   // the set's serial number; empty when none is given
        // A fixture's own (a continuous line's): where each set's serial comes from
        // (a scanner's port, or "command:CMD"; empty: none), and the lamp's command.
        std::string scanner;
        unsigned scannerBaud = 9600;
        double scanTimeout = 10;  // seconds
        double leaveAfter = 3;    // seconds
        std::string andon;        // "command:CMD"; empty: none

        bool operator==(const Set&) const = default;
    };

    // Batch: every set of a line at once, more keys allowed. Fixtures: the fixtures of a
    // continuous line, with their own keys; a key it does not know is a fault (a mistyped
    // "scanner" must not drop the scanner) unless it begins with "x-".
    enum class Entries { Batch, Fixtures };

    std::string line;  // the line's name, as the results know it; empty when none is given
    std::vector<Set> sets;

    // Reads a regular file of at most InputFile::maxBytes.
    static LineFile load(const std::string& path, Entries entries = Entries::Batch);
    // source names the file in messages.
    static LineFile parse(const std::string& text, const std::string& source,
                          Entries entries = Entries::Batch);
    // What is wrong with a set's name (1 to 64 bytes, no control character, no "/", not
    // "." or ".."), as a line's report holds it too; empty when nothing is.
    static std::string nameProblem(const std::string& name);
    // What is wrong with a set's serial number or a line's name (1 to 128 bytes, no
    // control character), as calibrate --serial and --line take them too; empty when
    // nothing is.
    static std::string labelProblem(const std::string& label);
    // "... holds a control character", the text shown with its controls escaped.
    static std::string controlProblem(const std::string& text);
};
