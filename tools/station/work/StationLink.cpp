#include "StationLink.h"

#include <algorithm>
#include <string>
#include <utility>

#include "ByteText.h"
#include "CommandTable.h"
#include "FactoryProtocol.h"

namespace {

std::string contradicted(const Outcome& read, const KnownWords::Contradiction& fault) {
    const std::string known = std::to_string(fault.known.value);
    return "wb-read: a wire fault: the reply " + ByteText::quoted(read.reply) + " gives " +
           std::string(whitebalance::wordNames[fault.word]) + " as " + std::to_string(fault.read) + ", but " +
           (fault.known.origin == KnownWords::Origin::Sent ? "the set was sent " + known + " for it"
                                                           : "two reads before gave " + known);
}

}  // namespace

StationLink::StationLink(Station& station, const StationSecrets& secrets, CommandRepeater::Notice notice)
    : secrets_(secrets), repeater_(station, std::move(notice)) {}

unsigned StationLink::repetitionsAt(unsigned temperatureChoice) const {
    return temperatureChoice < repetitionsAt_.size() ? repetitionsAt_[temperatureChoice] : 0;
}

bool StationLink::setLost() const {
    return restarted_ ||
           (wireFailed_ && (failure_ == ExitStatus::NoReply || failure_ == ExitStatus::PortFailure));
}

void StationLink::unlock() {
    perform([this] { return CommandTable::unlock(secrets_); }, std::nullopt);
}

void StationLink::selectSource(unsigned choice) {
    // Until the set answers, it shows this source or the one before; either way, which
    // colour temperature it shows is for the next colour-temp to say.
    source_.reset();
    temperature_.reset();
    perform([choice] { return CommandTable::selectSource(choice); }, std::nullopt);
    source_ = choice;
}

void StationLink::selectColourTemperature(unsigned choice) {
    temperature_.reset();
    perform([choice] { return CommandTable::colourTemperature(choice); }, choice);
    temperature_ = choice;
}

whitebalance::Words StationLink::readWords() {
    for (unsigned attempt = 1;; ++attempt) {
        const Outcome read = perform([] { return CommandTable::readWords(); }, temperature_);
        const std::optional<std::string> fault = unconfirmed(read);
        if (!fault) {
            whitebalance::Words words{};
            std::transform(read.words.begin(), read.words.end(), words.begin(),
                           [](unsigned word) { return static_cast<whitebalance::Words::value_type>(word); });
            return words;
        }
        if (attempt == CommandRepeater::attempts) wireFault(*fault);
        count(1, temperature_);
        repeater_.tell("wb-read", attempt + 1, *fault);
    }
}

std::optional<std::string> StationLink::unconfirmed(const Outcome& read) {
    const std::optional<KnownWords::Place> place = here();
    if (place) {
        if (const auto fault = known_.contradiction(*place, read.words)) return contradicted(read, *fault);
    }
    if (place && known_.allKnown(*place)) return std::nullopt;
    const Outcome again = perform([] { return CommandTable::readWords(); }, temperature_);
    if (again.words != read.words) {
        return "wb-read: a wire fault: two reads disagree, " + ByteText::quoted(read.reply) + " then " +
               ByteText::quoted(again.reply);
    }
    if (place) known_.read(*place, read.words);
    return std::nullopt;
}

void StationLink::setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                          std::uint16_t value) {
    const KnownWords::Place place{sourceChoice, temperatureChoice};
    // Until the set acknowledges it, the word holds this value or the one before.
    known_.forget(place, word);
    perform([=] { return CommandTable::setWord(sourceChoice, temperatureChoice, word, value); },
            temperatureChoice);
    known_.sent(place, word, value);
}

std::optional<KnownWords::Place> StationLink::here() const {
    if (!source_ || !temperature_) return std::nullopt;
    return KnownWords::Place{*source_, *temperature_};
}

void StationLink::count(unsigned repetitions, std::optional<unsigned> temperature) {
    repetitions_ += repetitions;
    if (temperature && *temperature < repetitionsAt_.size()) repetitionsAt_[*temperature] += repetitions;
}

void StationLink::wireFault(const std::string& message) {
    failure_ = ExitStatus::UnexpectedReply;
    wireFailed_ = true;
    restarted_ = false;
    failedBecause_ = message;
    throw WireFault(message);
}

Outcome StationLink::perform(const std::function<Request()>& build, std::optional<unsigned> temperature) {
    std::string command;
    std::string failed;
    try {
        const Request request = build();
        command = request.command;
        Outcome outcome = repeater_.perform(request);
        count(repeater_.repetitions(), temperature);
        if (outcome.status == ExitStatus::Done) return outcome;
        failure_ = outcome.status;
        wireFailed_ = repeater_.wireFailure(outcome);
        restarted_ = outcome.reply.find(factoryprotocol::startLine) != std::string::npos;
        failed = outcome.problem.empty() ? outcome.result : outcome.problem;
    } catch (const StationError& error) {
        // A request the command table refused was never sent.
        if (!command.empty()) count(repeater_.repetitions(), temperature);
        failure_ = error.status();
        restarted_ = false;
        // A port that fails is the line's fault, as a cable pulled out is.
        wireFailed_ = error.status() == ExitStatus::PortFailure;
        failed = error.what();
    }
    while (!failed.empty() && failed.back() == '\n') failed.pop_back();
    const std::string message =
        (command.empty() ? "" : command + ": ") + (failed.empty() ? "failed" : failed);
    failedBecause_ = message;
    // A reply of no shape its command has was damaged on the wire.
    if (failure_ == ExitStatus::UnexpectedReply) throw WireFault(message);
    throw LinkError(message);
}
