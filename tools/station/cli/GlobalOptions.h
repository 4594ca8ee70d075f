#pragma once

#include <string>

#include "FactoryProtocol.h"

// The options before the subcommand, which every subcommand's session takes.
struct GlobalOptions {
    std::string port = "/dev/ttyUSB0";
    unsigned baud = factoryprotocol::lineBaud;
    unsigned timeoutMs = 1000;
    bool verbose = false;
    std::string keyFile;  // empty: the build's key
    std::string unlockFile;
    bool json = false;
};
