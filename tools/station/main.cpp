#include <iostream>
#include <string>
#include <vector>

#include "StationCli.h"
#include "StopSignal.h"

int main(int argc, char** argv) {
    StopSignal::install();
    // Results and errors go to two streams; unbuffered, they keep their order in a
    // transcript that captures both.
    std::cout << std::unitbuf;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = StationCli::run(arguments, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
