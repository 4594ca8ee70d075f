#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "ResultsStore.h"

// What a request of the API asks of the sets, read from its path and query, or why it
// cannot be read (its 400). The one reading of the words a client sends, apart from the
// answers, so that it can be tried on its own.
struct ApiQuery {
    static constexpr std::size_t defaultLimit = 100;
    // Enough sets for a trend to show a lot's step, few enough for a page to draw each
    // second.
    static constexpr std::size_t defaultTrendSets = 200;
    static constexpr std::size_t largestLimit = 10000;

    SetQuery query;
    // Empty when the request could be read.
    std::string fault;

    // /api/sets: ?verdict=pass|fail|incomplete|running|abandoned and ?limit=N.
    static ApiQuery sets(const httplib::Params& params);
    // /api/trend: ?limit=N.
    static ApiQuery trend(const httplib::Params& params);
    // /api/sets/NAME: the sets of that name and no other (the store's pattern matches
    // it alone).
    static ApiQuery named(const std::string& name);
    // A set's name as a path may hold it: not empty, without a control character
    // ("%00" and its kind).
    static bool plainName(const std::string& name);
};
