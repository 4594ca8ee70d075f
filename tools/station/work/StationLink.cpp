#include "StationLink.h"

#include <algorithm>
#include <string>

#include "ByteText.h"
#include "CommandTable.h"

namespace {

std::string contradicted(const Outcome& read, const KnownWords::Contradiction& fault) {
    const std::string known = std::to_string(fault.known.value);
    return "wb-read: a wire fault: the reply " + ByteText::quoted(read.reply) + " gives " +
           std::string(whitebalance::wordNames[fault.word]) + " as " + std::to_string(fault.read) + ", but " +
           (fault.known.origin == KnownWords::Origin::Sent ? "the set was sent " + known + " for it"
                                                           : "two reads before gave " + known);
}

}  // namespace

StationLink::StationLink(Station& station, const StationSecrets& secrets)
    : station_(station), secrets_(secrets) {}

void StationLink::unlock() {
    perform([this] { return CommandTable::unlock(secrets_); });
}

void StationLink::selectSource(unsigned choice) {
    // Until the set answers, it shows this source or the one before; either way, which
    // colour temperature it shows is for the next colour-temp to say.
    source_.reset();
    temperature_.reset();
    perform([choice] { return CommandTable::selectSource(choice); });
    source_ = choice;
}

void StationLink::selectColourTemperature(unsigned choice) {
    temperature_.reset();
    perform([choice] { return CommandTable::colourTemperature(choice); });
    temperature_ = choice;
}

whitebalance::Words StationLink::readWords() {
    const auto read = [this] { return perform([] { return CommandTable::readWords(); }); };
    const Outcome first = read();
    const std::optional<KnownWords::Place> place = here();
    if (place) {
        if (const auto fault = known_.contradiction(*place, first.words))
            wireFault(contradicted(first, *fault));
    }
    if (!place || !known_.allKnown(*place)) {
        const Outcome again = read();
        if (again.words != first.words) {
            wireFault("wb-read: a wire fault: two reads disagree, " + ByteText::quoted(first.reply) +
                      " then " + ByteText::quoted(again.reply));
        }
        if (place) known_.read(*place, first.words);
    }
    whitebalance::Words words{};
    std::transform(first.words.begin(), first.words.end(), words.begin(),
                   [](unsigned word) { return static_cast<whitebalance::Words::value_type>(word); });
    return words;
}

void StationLink::setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                          std::uint16_t value) {
    const KnownWords::Place place{sourceChoice, temperatureChoice};
    // Until the set acknowledges it, the word holds this value or the one before.
    known_.forget(place, word);
    perform([=] { return CommandTable::setWord(sourceChoice, temperatureChoice, word, value); });
    known_.sent(place, word, value);
}

std::optional<KnownWords::Place> StationLink::here() const {
    if (!source_ || !temperature_) return std::nullopt;
    return KnownWords::Place{*source_, *temperature_};
}

void StationLink::wireFault(const std::string& message) {
    failure_ = ExitStatus::UnexpectedReply;
    throw WireFault(message);
}

Outcome StationLink::perform(const std::function<Request()>& build) {
    std::string command;
    std::string failed;
    try {
        const Request request = build();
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
    const std::string message =
        (command.empty() ? "" : command + ": ") + (failed.empty() ? "failed" : failed);
    // A reply of no shape its command has was damaged on the wire.
    if (failure_ == ExitStatus::UnexpectedReply) throw WireFault(message);
    throw LinkError(message);
}
