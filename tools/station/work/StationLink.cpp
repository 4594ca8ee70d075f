/*
 * Turns each calibration step into one station request and reports what goes wrong as a LinkError.
 * The public methods only say how to build their command; perform() builds it, sends it and judges
 * the outcome. It also keeps the failing status in failure_, apart from the message, so that the
 * exit status can be worked out after the exception is caught.
 */
#include "StationLink.h"

#include <algorithm>
#include <string>

#include "CommandTable.h"
#include "FactoryProtocol.h"

StationLink::StationLink(Station& station, const StationSecrets& secrets)
    : station_(station), secrets_(secrets) {}

void StationLink::unlock() {
    perform([this] { return CommandTable::unlock(secrets_); });
}

void StationLink::selectSource(unsigned choice) {
    perform([choice] { return CommandTable::selectSource(choice); });
}

void StationLink::selectColourTemperature(unsigned choice) {
    perform([choice] { return CommandTable::colourTemperature(choice); });
}

whitebalance::Words StationLink::readWords() {
    const Outcome outcome = perform([] { return CommandTable::readWords(); });
    whitebalance::Words words{};
    // Copies by position and narrows each word; transform checks no bounds, so the reply must hold
    // no more words than Words does.
    std::transform(outcome.words.begin(), outcome.words.end(), words.begin(),
                   [](unsigned word) { return static_cast<whitebalance::Words::value_type>(word); });
    return words;
}

void StationLink::setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                          std::uint8_t level) {
    perform([=] {
        return CommandTable::setWord(sourceChoice, temperatureChoice, word,
                                     level * factoryprotocol::directSetUnit);
    });
}

// Takes a builder rather than a finished request, so that a StationError thrown while building is
// handled like one thrown while sending.
Outcome StationLink::perform(const std::function<Request()>& build) {
    std::string command;
    std::string failed;
    try {
        const Request request = build();
        // Kept outside the try block's scope so that the message can name the command; it stays
        // empty when building throws.
        command = request.command;
        Outcome outcome = station_.perform(request);
        if (outcome.status == ExitStatus::Done) return outcome;
        failure_ = outcome.status;
        failed = outcome.problem.empty() ? outcome.result : outcome.problem;
    } catch (const StationError& error) {
        failure_ = error.status();
        failed = error.what();
    }
    while (!failed.empty() && failed.back() == '\n') failed.pop_back();
    // A command "x" that fails with "no reply\n" gives "x: no reply"; with neither command nor
    // text the message is "failed".
    throw LinkError((command.empty() ? "" : command + ": ") + (failed.empty() ? "failed" : failed));
}
