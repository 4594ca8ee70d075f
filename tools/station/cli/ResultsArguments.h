#pragma once

#include <memory>
#include <string>

#include "Invocation.h"
#include "ResultsStore.h"
#include "StoreOption.h"

// What the results subcommands were given (each takes the options it shows), and what
// each of them does first with it.
struct ResultsArguments {
    StoreOption store;
    std::string since;
    std::string until;
    std::string line;
    std::string verdict;
    std::string nameGlob;
    std::string serial;
    std::string key;
    std::string csv;
    std::string svg;
    bool json = false;

    // The sets chosen; a --since or --until that names no time, or a period that ends
    // before it starts, is a usage error naming the option.
    SetQuery query() const;
    // The store, only looked at: a mistyped path is no such store, never a new empty one.
    std::unique_ptr<ResultsStore> open() const;
    bool wantsJson(const Invocation& call) const { return json || call.log; }

    // A store that could not be read, or a record not found: status 1.
    [[noreturn]] static void failed(const std::string& message);
    // The store holds what any report brought (an old station's, an import's): a
    // terminal is shown its control characters, never made to act on them. The escapes
    // are JSON's own, so JSON passes through unchanged in meaning.
    static std::string shown(const std::string& text);
};
