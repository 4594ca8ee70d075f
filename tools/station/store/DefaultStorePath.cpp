/*
 * Picks the results store for a station that was given none. defaultStoreUrl tries the user's
 * existing database, then the system file, then makes a folder for a new database;
 * defaultStorePath takes the file path out of that answer. The environment is read anew on each
 * call, and either function may create folders or throw StoreError.
 */
#include "DefaultStorePath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ResultsStore.h"
#include "StoreSchemes.h"

namespace {

constexpr std::string_view sqliteScheme = "sqlite:";

// XDG's rule: an unset or empty variable is as if it were not there.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::optional<std::filesystem::path> dataHome() {
    const std::string xdg = variable("XDG_DATA_HOME");
    if (!xdg.empty()) return xdg;
    const std::string home = variable("HOME");
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home) / ".local" / "share";
}

std::filesystem::path systemStoreFile() {
    const std::string folder = variable("TAVO_STATION_CONFIG_DIR");
    return std::filesystem::path(folder.empty() ? "/etc/tavo-station" : folder) / "store";
}

// The \r matters for a file with Windows line ends, since getline takes off just the \n.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The URL the system file names, nothing when there is no such file.
std::optional<std::string> systemStoreUrl() {
    const std::filesystem::path file = systemStoreFile();
    std::ifstream in(file);
    if (!in) {
        std::error_code error;
        // Absence must be certain before the file is passed over: one that exists but will not
        // open, or whose existence cannot be told, throws instead of quietly sending results to
        // another store.
        if (!std::filesystem::exists(file, error) && !error) return std::nullopt;
        throw StoreError("cannot read " + file.string());
    }
    for (std::string line; std::getline(in, line);) {
        const std::string url = trimmed(line);
        if (url.empty() || url.starts_with('#')) continue;
        const std::string problem = StoreSchemes::problem(url);
        // The first line that counts decides: a bad URL there throws, and later lines are not
        // tried.
        if (!problem.empty()) throw StoreError(file.string() + ": " + problem);
        return url;
    }
    throw StoreError(file.string() + " names no results store");
}

std::string madeOwnStore(const std::optional<std::filesystem::path>& home) {
    if (!home) throw StoreError("no place for the results store: neither XDG_DATA_HOME nor HOME is set");
    const std::filesystem::path folder = *home / "tavo-station";
    std::error_code error;
    // Makes the folder, not the database: no results.db is created here. A folder already there is
    // no error.
    std::filesystem::create_directories(folder, error);
    if (error) throw StoreError("cannot make " + folder.string() + ": " + error.message());
    return std::string(sqliteScheme) + (folder / "results.db").string();
}

}  // namespace

std::string defaultStoreUrl() {
    const std::optional<std::filesystem::path> home = dataHome();
    if (home) {
        const std::filesystem::path own = *home / "tavo-station" / "results.db";
        std::error_code error;
        if (std::filesystem::exists(own, error)) return std::string(sqliteScheme) + own.string();
    }
    if (std::optional<std::string> url = systemStoreUrl()) return *url;
    return madeOwnStore(home);
}

std::string defaultStorePath() {
    const std::string url = defaultStoreUrl();
    // sqlite:/srv/a.db gives /srv/a.db.
    return url.starts_with(sqliteScheme) ? url.substr(sqliteScheme.size()) : std::string();
}
