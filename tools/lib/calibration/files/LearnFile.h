#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "PanelLearning.h"

// The file in which stations keep what their sets taught (PanelLearning), for every
// recipe by its digest: JSON, {"format": "tavo-station learning", "version": 1,
// "recipes": {"sha256:...": [{"gamma": [r, g, b], "black": [X, Y, Z], "temperatures":
// [{"choice": N, "words": [six], "miss": [four]}, ...]}, ...]}}, the oldest set first
// ("miss", the fit's miss at the final words, may be absent). Several stations
// may share it: a change is made under a lock (an flock of FILE.lock beside it, or
// beside the file a link FILE leads to) on what the file holds then, and written whole
// (WholeFile), so that no station loses another's sets and a reader never sees half a
// file. Each recipe keeps its most recent sets.
class LearnFile {
public:
    explicit LearnFile(std::string path, std::size_t keep = PanelLearning::defaultKeep);

    // Throw LearnFileError (Foreign) for a file that is not a learn file; a missing
    // file holds nothing.
    std::map<std::string, PanelLearning> readAll() const;
    PanelLearning read(const std::string& digest) const;

    // Adds the sets to the recipe's, under the lock.
    void teach(const std::string& digest, const std::vector<PanelLearning::Set>& sets) const;
    // Forgets every recipe's sets, under the lock.
    void reset() const;

    const std::string& path() const { return path_; }

    // One set's learning as the file holds it, and back again: setOf throws
    // std::exception for a value of another shape or with words out of range.
    static nlohmann::json setJson(const PanelLearning::Set& set);
    static PanelLearning::Set setOf(const nlohmann::json& value);

private:
    void write(const std::map<std::string, PanelLearning>& recipes) const;

    std::string path_;
    std::size_t keep_;
};

class LearnFileError : public std::runtime_error {
public:
    // Foreign: the file is no learn file (or none this station can read); Failed: it
    // could not be locked or written.
    enum class Kind { Foreign, Failed };
    LearnFileError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};
