#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Recipe.h"

// Room before work: the folders a run writes into must have room for all it will
// write before a set is touched, or the line calibrates sets whose results then cannot
// be kept. What a set writes is estimated from the recipe, generously: a run must never
// be short, and a disk refused with a little room left was full for a line all the
// same. Folders on one file system share its room.
class OutputRoom {
public:
    // The file system that holds a folder, and the bytes free on it for a writer
    // without the reserve kept for root.
    struct Room {
        std::uint64_t device = 0;
        std::uint64_t free = 0;
    };
    // The room of the file system that holds folder, or of the nearest folder above it
    // that exists; none when it cannot be told (the write then tells for itself).
    using RoomOf = std::function<std::optional<Room>(const std::string& folder)>;

    explicit OutputRoom(RoomOf roomOf = statvfsRoom);

    // The most one set's report, plot and growth of a SQLite store take by the recipe.
    static std::uint64_t reportBytes(const Recipe& recipe);
    static std::uint64_t plotBytes(const Recipe& recipe);
    static std::uint64_t storeBytes(const Recipe& recipe);
    // What SQLite's journal takes besides, as its checkpoints let it grow.
    static constexpr std::uint64_t sqliteJournalBytes = 1000 * 4096;

    // The run writes bytes into folder, for what (an option, as a person typed it).
    void need(const std::string& what, const std::string& folder, std::uint64_t bytes);
    // The growth of the SQLite store at path by the sets' rows and its journal; nothing
    // when path is empty (no SQLite store).
    void needStore(const std::string& path, const Recipe& recipe, std::uint64_t sets);
    // A usage error naming the folders of the first file system short of room, the
    // room they need and the room free there.
    void check() const;

    static std::optional<Room> statvfsRoom(const std::string& folder);

private:
    struct Need {
        std::string what;
        std::string folder;
        std::uint64_t bytes;
        Room room;
    };

    RoomOf roomOf_;
    std::vector<Need> needs_;
};
