#include "StationLink.h"

#include <sstream>
#include <string>

#include "CommandTable.h"
#include "FactoryProtocol.h"

StationLink::StationLink(Station& station, const StationSecrets& secrets)
    : station_(station), secrets_(secrets) {}

void StationLink::unlock() { perform({"unlock"}); }

void StationLink::selectSource(unsigned choice) { perform({"source", std::to_string(choice)}); }

void StationLink::selectColourTemperature(unsigned choice) {
    perform({"colour-temp", std::to_string(choice)});
}

whitebalance::Words StationLink::readWords() {
    const Outcome outcome = perform({"wb-read"});
    std::istringstream numbers(outcome.result);
    whitebalance::Words words{};
    for (auto& word : words) numbers >> word;
    return words;
}

void StationLink::setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                          std::uint8_t level) {
    perform({"wb-set", std::to_string(sourceChoice), std::to_string(temperatureChoice), std::to_string(word),
             std::to_string(level * factoryprotocol::directSetUnit)});
}

Outcome StationLink::perform(const std::vector<std::string>& words) {
    std::string failed;
    try {
        Outcome outcome = station_.perform(CommandTable::parse(words, secrets_));
        if (outcome.status == ExitStatus::Done) return outcome;
        failure_ = outcome.status;
        failed = outcome.problem.empty() ? outcome.result : outcome.problem;
    } catch (const StationError& error) {
        failure_ = error.status();
        failed = error.what();
    }
    while (!failed.empty() && failed.back() == '\n') failed.pop_back();
    std::string command = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) command += " " + words[i];
    throw LinkError(command + ": " + (failed.empty() ? "failed" : failed));
}
