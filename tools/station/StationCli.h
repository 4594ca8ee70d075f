#pragma once

#include <ostream>
#include <string>
#include <vector>

// The command line of tavo-station: global options, then a subcommand. Results go to
// out, errors to err as "tavo-station: <message>"; the result is the exit status.
class StationCli {
public:
    static int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};
