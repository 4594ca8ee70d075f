#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// The command line of tavo-station: global options, then a subcommand. Results go to
// out, errors to err as "tavo-station: <message>"; `run -` reads its script from in.
// The result is the exit status (ExitStatus, or 128 + N after signal N).
class StationCli {
public:
    // arguments: the command line without the program's name.
    static int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                   std::ostream& err);
};
