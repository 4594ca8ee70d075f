/*
 * Keeps each set's report as a JSON file in one folder until the store has it. keep writes a file
 * whose name starts with the time, entries lists the files in name order, and the recorder's
 * writer passes each path to take, then to remove once the store has accepted the report. The
 * folder is the only list of what waits, so a later run or another process finds the same files.
 */
#include "ResultSpool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "ReportRows.h"
#include "WholeFile.h"

namespace {

constexpr const char* suffix = ".json";

// A set id made fit for a file name, for people looking into the folder: its own order
// comes from the time before it.
std::string fileWord(const std::string& text) {
    // Each byte outside the plain set becomes one underscore, so "TV 12/a" gives "TV_12_a" and no
    // slash can split the path.
    std::string word;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        word += plain ? c : '_';
    }
    return word.substr(0, 64);
}

// Microseconds since the epoch, zero-padded so that the names sort as the times do.
std::string timeWord() {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    char text[24];
    // Sixteen digits gain four zeros: 1700000000000000 becomes 00001700000000000000.
    std::snprintf(text, sizeof text, "%020lld", static_cast<long long>(now.count()));
    return text;
}

}  // namespace

ResultSpool::ResultSpool(std::string folder) : folder_(std::move(folder)) {}

std::string ResultSpool::keep(const nlohmann::json& report) {
    std::error_code ignored;
    // A folder that cannot be made shows up as the failure of the write below.
    std::filesystem::create_directories(folder_, ignored);
    const nlohmann::json& set = report.at("set");
    const std::string id = set.contains("id") ? set.value("id", "") : set.value("name", "");
    // The process id and the counter keep names apart when two sets end in the same microsecond.
    std::string path =
        (std::filesystem::path(folder_) / (timeWord() + "-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(++kept_) + "-" + fileWord(id) + suffix))
            .string();
    WholeFile::write(path, report.dump() + "\n");
    return path;
}

std::vector<std::string> ResultSpool::entries() const {
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() == suffix && it->is_regular_file(error)) paths.push_back(path.string());
    }
    // A directory is iterated in no particular order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::optional<nlohmann::json> ResultSpool::take(const std::string& path, std::string& damage) const {
    std::ifstream in(path, std::ios::binary);
    // Taken by another process's recorder on the same spool, which wrote it.
    if (!in.is_open() && !std::filesystem::exists(path)) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        if (!in && !in.eof()) throw StoreError("cannot be read");
        nlohmann::json report = nlohmann::json::parse(text);
        // Built only for its check: it throws when the report lacks what the store's rows need.
        const ReportRows fit(report);
        return report;
    } catch (const std::exception& error) {
        damage = error.what();
    }
    std::error_code ignored;
    // The new name ends in .damaged, so entries passes over it from now on.
    std::filesystem::rename(path, path + ".damaged", ignored);
    return std::nullopt;
}

bool ResultSpool::remove(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    // A file already gone is no error and counts as removed.
    return !error;
}
