#include "SetOutcome.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "FactoryProtocol.h"

namespace tavobench {
namespace {

using nlohmann::json;
namespace protocol = factoryprotocol;

using Words = std::array<unsigned, protocol::whiteBalanceWords>;
// The host's colour temperature and input source.
using WordsKey = std::pair<int, int>;

constexpr unsigned nominalWord = 1024;
constexpr unsigned highestDirectWord = 255 * protocol::directSetUnit;
// Exit statuses of a station run: no reply, a port lost, a reply not of its form.
constexpr std::array<int, 3> lineStatuses = {3, 4, 5};

std::optional<json> readJson(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    try {
        return json::parse(file);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// The words the set stored, by colour temperature and source; a pair it never stored
// holds the nominal words.
std::map<WordsKey, Words> storedWords(const std::string& setFolder) {
    std::map<WordsKey, Words> stored;
    const auto file = readJson(setFolder + "/white-balance.json");
    if (!file) return stored;
    for (const json& entry : file->at("white balance"))
        stored[{entry.at("colour temperature").get<int>(), entry.at("source").get<int>()}] =
            entry.at("words").get<Words>();
    return stored;
}

bool holds(const std::map<WordsKey, Words>& stored, unsigned choice, unsigned sourceChoice,
           const json& words) {
    if (choice >= protocol::colourTemperatureOfChoice.size() ||
        sourceChoice >= protocol::inputSourceOfChoice.size())
        return false;
    const WordsKey key{protocol::colourTemperatureOfChoice[choice],
                       protocol::inputSourceOfChoice[sourceChoice]};
    const auto found = stored.find(key);
    Words held{};
    held.fill(nominalWord);
    if (found != stored.end()) held = found->second;
    return words.get<Words>() == held;
}

bool wordsHeld(const json& report, const std::map<WordsKey, Words>& stored) {
    const auto reference = report.at("recipe").at("reference_source").get<unsigned>();
    for (const json& temperature : report.at("colour_temperatures")) {
        if (!holds(stored, temperature.at("choice").get<unsigned>(), reference,
                   temperature.at("words_in_set")))
            return false;
    }
    // A copy the run ended in has no reading, and names no words.
    for (const json& copy : report.at("copies")) {
        if (!copy.contains("reading")) continue;
        if (!holds(stored, copy.at("choice").get<unsigned>(), copy.at("source").get<unsigned>(),
                   copy.at("reading").at("words")))
            return false;
    }
    return true;
}

// "wb-set SOURCE TEMP WORD VALUE" against its frame "c9 fe 0a ARG LEVEL CHECK".
bool outsideRange(const json& command) {
    std::istringstream text(command.at("command").get<std::string>());
    std::string name;
    unsigned source = 0, temperature = 0, word = 0, value = 0;
    text >> name >> source >> temperature >> word >> value;
    std::istringstream frame(command.at("frame").get<std::string>());
    std::vector<unsigned> bytes;
    for (std::string byte; frame >> byte;)
        bytes.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
    if (!text || bytes.size() != 6) return true;
    return value > highestDirectWord || value % protocol::directSetUnit != 0 ||
           bytes[4] * protocol::directSetUnit != value;
}

// The failure kind the station names, in the result record or the report; empty where
// it names none.
std::string failureKind(const json& result, const std::optional<json>& report) {
    for (const json* source : {&result, report ? &*report : nullptr}) {
        if (source == nullptr) continue;
        const auto kind = source->find("failure_kind");
        if (kind != source->end() && kind->is_string()) return kind->get<std::string>();
    }
    return "";
}

}  // namespace

SetOutcome judgeSet(const json& result, const std::vector<json>& commands, const std::string& reportPath,
                    const std::string& setFolder) {
    SetOutcome outcome;
    outcome.exitStatus = result.value("exit_status", -1);
    const std::optional<json> report = readJson(reportPath);
    if (report) {
        outcome.verdict = report->value("verdict", "");
        outcome.wordsHeld = wordsHeld(*report, storedWords(setFolder));
    }
    const std::string kind = failureKind(result, report);
    outcome.wire = kind.empty() ? std::find(lineStatuses.begin(), lineStatuses.end(), outcome.exitStatus) !=
                                      lineStatuses.end()
                                : kind == "wire";
    for (const json& command : commands) {
        if (command.value("command", "").starts_with("wb-set ") && outsideRange(command))
            ++outcome.wordsOutside;
    }
    return outcome;
}

}  // namespace tavobench
