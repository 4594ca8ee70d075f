#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A finding of a station target: what went wrong, on standard error, then abort, so that
// libFuzzer keeps the input.
namespace fuzzfinding {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

inline void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

}  // namespace fuzzfinding
