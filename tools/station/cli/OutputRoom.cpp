#include "OutputRoom.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "Invocation.h"
#include "RepeatabilityPool.h"
#include "ScatterCheck.h"

namespace {

// Measured on the simulator's sets (2 and 3 colour temperatures, 14 to 310 readings a
// set): a report takes about 500 bytes a reading and 3.5 kB besides, with the recipe
// in it; a plot about 110 bytes a reading and 2.5 kB besides; a set's rows in a SQLite
// store about 500 bytes a reading, the set's own included. Each figure here is about
// twice that, and the readings are those a set can take at most.
constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t reportPerReading = kib;
constexpr std::uint64_t plotPerReading = kib / 4;
constexpr std::uint64_t storePerReading = kib;
constexpr std::uint64_t perSet = 8 * kib;

// The readings a set may take: each colour temperature's max_reads, the repeated
// readings max_reads does not cap (the meter's repeatability, an alarm's
// confirmation) on top, and a copy check for each copied source.
std::uint64_t mostReadings(const Recipe& recipe) {
    const std::uint64_t uncapped =
        2 * RepeatabilityPool::readingsPerLevel + 2 * ScatterCheck::confirmingReadings;
    const std::uint64_t temperatures = recipe.colourTemperatures.size();
    return temperatures * (recipe.maxReads + uncapped + recipe.copyToSources.size());
}

// The folder itself, or the nearest one above it that exists: a store's file and its
// folder may be made by the run.
std::filesystem::path existingFolder(std::filesystem::path folder) {
    std::error_code error;
    while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path())
        folder = folder.parent_path();
    return folder.empty() ? "." : folder;
}

std::string sizeText(std::uint64_t bytes) {
    const auto value = static_cast<double>(bytes);
    char text[32];
    if (value < 1e6)
        std::snprintf(text, sizeof text, "%.1f kB", value / 1e3);
    else if (value < 1e9)
        std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", value / 1e9);
    return text;
}

}  // namespace

OutputRoom::OutputRoom(RoomOf roomOf) : roomOf_(std::move(roomOf)) {}

std::uint64_t OutputRoom::reportBytes(const Recipe& recipe) {
    return perSet + 2 * recipe.canonicalText.size() + mostReadings(recipe) * reportPerReading;
}

std::uint64_t OutputRoom::plotBytes(const Recipe& recipe) {
    return perSet + mostReadings(recipe) * plotPerReading;
}

std::uint64_t OutputRoom::storeBytes(const Recipe& recipe) {
    return perSet + 2 * recipe.canonicalText.size() + mostReadings(recipe) * storePerReading;
}

void OutputRoom::need(const std::string& what, const std::string& folder, std::uint64_t bytes) {
    const std::optional<Room> room = roomOf_(folder);
    if (room) needs_.push_back({what, folder, bytes, *room});
}

void OutputRoom::needStore(const std::string& path, const Recipe& recipe, std::uint64_t sets) {
    if (path.empty()) return;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    need("the results store", folder.empty() ? "." : folder.string(),
         sets * storeBytes(recipe) + sqliteJournalBytes);
}

void OutputRoom::check() const {
    for (auto first = needs_.begin(); first != needs_.end(); ++first) {
        const auto onDisk = [&](const Need& need) { return need.room.device == first->room.device; };
        // Each file system once, at the first folder named on it.
        if (std::any_of(needs_.begin(), first, onDisk)) continue;
        std::vector<std::string> folders;
        std::string whats;
        std::uint64_t bytes = 0;
        for (const Need& need : needs_) {
            if (!onDisk(need)) continue;
            if (std::find(folders.begin(), folders.end(), need.folder) == folders.end())
                folders.push_back(need.folder);
            whats += (whats.empty() ? "" : ", ") + need.what;
            bytes += need.bytes;
        }
        if (bytes <= first->room.free) continue;
        std::string message = folders.front();
        for (std::size_t i = 1; i < folders.size(); ++i) message += " and " + folders[i];
        message += ": no room for what the run will write (";
        message += whats;
        message += "): it needs " + sizeText(bytes) + ", " + sizeText(first->room.free) + " free";
        Invocation::usage(message);
    }
}

std::optional<OutputRoom::Room> OutputRoom::statvfsRoom(const std::string& folder) {
    const std::string existing = existingFolder(folder).string();
    struct stat file {};
    struct statvfs disk {};
    if (::stat(existing.c_str(), &file) != 0 || ::statvfs(existing.c_str(), &disk) != 0) return std::nullopt;
    return Room{static_cast<std::uint64_t>(file.st_dev),
                static_cast<std::uint64_t>(disk.f_bavail) * static_cast<std::uint64_t>(disk.f_frsize)};
}
