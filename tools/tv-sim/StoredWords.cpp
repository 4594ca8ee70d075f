/*
 * Converts the white-balance words between the picture database and a JSON text file. Saving turns
 * each entry into its two key numbers and an array of six words; loading parses the file and
 * writes each entry back under the world lock. Both ways go through wordOrder, so a word is known
 * only by its place in the array: reordering the table would change what files already written
 * mean.
 */
#include "StoredWords.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "hostsim/DatabaseSim.h"
#include "hostsim/HostState.h"

namespace {

using Words = HXL_PQL_COLOR_TEMPEX_DATA;

// The host's word order, as the white-balance read sends them.
constexpr std::array<std::uint16_t Words::*, 6> wordOrder = {
    &Words::u16RedGain,   &Words::u16GreenGain,   &Words::u16BlueGain,
    &Words::u16RedOffset, &Words::u16GreenOffset, &Words::u16BlueOffset,
};

nlohmann::json asJson(const hostsim::HostState& state) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [key, words] : state.whiteBalance) {
        nlohmann::json values = nlohmann::json::array();
        for (const auto field : wordOrder) values.push_back(words.*field);
        entries.push_back({{"colour temperature", key.first}, {"source", key.second}, {"words", values}});
    }
    return {{"white balance", entries}};
}

void store(const nlohmann::json& entry) {
    const auto colourTemperature = entry.at("colour temperature").get<std::int32_t>();
    const auto source = entry.at("source").get<std::int32_t>();
    const auto& values = entry.at("words");
    // Checked before the database is touched, since the loop below indexes values by wordOrder's
    // positions.
    if (!values.is_array() || values.size() != wordOrder.size())
        throw std::runtime_error("an entry does not hold six words");
    Words& words = hostsim::whiteBalanceWords(colourTemperature, source);
    for (std::size_t i = 0; i < wordOrder.size(); ++i) words.*wordOrder[i] = values[i].get<std::uint16_t>();
}

}  // namespace

StoredWords::StoredWords(std::string path) : path_(std::move(path)) {}

void StoredWords::load() const {
    std::ifstream file(path_);
    if (!file) {
        // A set folder that has never been saved to has no file, which is no error; a file that
        // exists but cannot be opened is.
        if (!std::filesystem::exists(path_)) return;
        throw std::runtime_error("cannot read the stored words in " + path_);
    }
    try {
        const auto stored = nlohmann::json::parse(file);
        // Taken after parsing, so the lock is not held while the file is read.
        const auto lock = hostsim::lockWorld();
        for (const auto& entry : stored.at("white balance")) store(entry);
    } catch (const std::exception& failure) {
        throw std::runtime_error("the stored words in " + path_ + " cannot be read: " + failure.what());
    }
}

void StoredWords::save() const {
    const std::string text = asJson(hostsim::hostState()).dump(1) + "\n";
    const std::string fresh = path_ + ".new";
    {
        // Truncating discards what an interrupted earlier save may have left under this name.
        std::ofstream file(fresh, std::ios::trunc);
        file << text;
        // Closing flushes the buffered text, so the check below also catches a write that fails
        // only then, before the rename replaces the old file.
        file.close();
        if (!file) throw std::runtime_error("cannot write the stored words to " + fresh);
    }
    std::error_code failed;
    std::filesystem::rename(fresh, path_, failed);
    if (failed)
        throw std::runtime_error("cannot keep the stored words in " + path_ + ": " + failed.message());
}
