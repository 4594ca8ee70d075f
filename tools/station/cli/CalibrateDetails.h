#pragma once

#include <string_view>

// What `calibrate --help` says beyond its options: the run, its outputs, the meters,
// the matrices and the exit statuses.
std::string_view calibrateDetails();
