#pragma once

#include <string>

#include "ChildProcess.h"

namespace toolstest {

// The loopback port a tool says it serves on standard error, after saying (a regular
// expression, e.g. "the line's page: " or "serving .* at "); -1 when it has not said so
// within a minute, far above the time a tool takes to bind.
int announcedPort(ChildProcess& tool, const std::string& saying);

}  // namespace toolstest
