#include "DefaultStorePath.h"

#include <cstdlib>
#include <filesystem>

#include "ResultsStore.h"

namespace {

// XDG's rule: an unset or empty variable is as if it were not there.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::filesystem::path dataHome() {
    const std::string xdg = variable("XDG_DATA_HOME");
    if (!xdg.empty()) return xdg;
    const std::string home = variable("HOME");
    if (home.empty())
        throw StoreError("no place for the results store: neither XDG_DATA_HOME nor HOME is set");
    return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace

std::string defaultStorePath() {
    const std::filesystem::path folder = dataHome() / "tavo-station";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw StoreError("cannot make " + folder.string() + ": " + error.message());
    return (folder / "results.db").string();
}

std::string defaultStoreUrl() { return "sqlite:" + defaultStorePath(); }
