#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ResultsStore.h"

// A kind of store URL: its scheme, how it is written and what it is, for the help and
// the messages; what makes a URL of it unusable before anything is sent; its opener.
struct StoreScheme {
    std::string_view prefix;    // "sqlite:"
    std::string_view spelling;  // "sqlite:PATH"
    std::string_view help;
    // The store as describe() names it, never with a password.
    std::string (*place)(const std::string& url);
    // Empty when there is nothing.
    std::string (*problem)(const std::string& url);
    std::unique_ptr<ResultsStore> (*open)(const std::string& url, StoreOpening opening);
};

// The stores the station knows, one table read by openResultsStore, by the --db option's
// check and by the help.
class StoreSchemes {
public:
    // A constant table: nothing of it is destroyed at exit, while a store call a run
    // left behind may still be reading it.
    static std::span<const StoreScheme> all();
    // The URL's scheme; nullptr for a URL of none.
    static const StoreScheme* of(const std::string& url);
    // "sqlite:PATH, postgresql://... or postgres://...".
    static std::string spellings();
    // The store as its engine's describe() names it; the URL as given (less a password)
    // for one of no scheme.
    static std::string place(const std::string& url);
    // What makes url no store before anything is sent to one: a URL of no scheme, or
    // its scheme's problem (a password in it, a folder that is missing). The URL is
    // shown without a password. Empty when there is nothing.
    static std::string problem(const std::string& url);
};
