#include "Station.h"

#include <array>
#include <charconv>
#include <string_view>

#include "ByteText.h"
#include "ChallengeCheck.h"
#include "FactoryProtocol.h"

namespace {

namespace protocol = factoryprotocol;

constexpr std::string_view ack = protocol::ack;
constexpr std::string_view nak = protocol::nak;
constexpr std::size_t challengeReplyLength = protocol::challengeReplyLength;

// The first line of the reply, line end included; empty when no line end came.
std::string firstLine(const std::string& reply) {
    // The line end is kept so that the line compares directly with ack and nak, which include
    // theirs.
    auto end = reply.find('\n');
    return end == std::string::npos ? std::string() : reply.substr(0, end + 1);
}

}  // namespace

// The white-balance line: six words as the set prints them (decimal, without sign or
// leading zero), each one a set can hold and followed by one blank, then the line end.
bool Station::parseWords(const std::string& line, Words& words) {
    const char* next = line.data();
    const char* end = line.data() + line.size();
    for (auto& word : words) {
        auto [after, error] = std::from_chars(next, end, word);
        if (error != std::errc() || after == end || *after != ' ') return false;
        if ((*next == '0' && after - next > 1) || word > protocol::highestHeldWord) return false;
        next = after + 1;
    }
    return end - next == 1 && *next == '\n';
}

namespace {

bool printable(const std::string& text) {
    for (char c : text) {
        // Bytes from 0x80 up fail either way: as a signed char they are negative, as an unsigned
        // one above 0x7E.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

Station::Station(Port& port, const StationSecrets& secrets, Options options, std::ostream& out)
    : port_(port), secrets_(secrets), options_(options), out_(out) {}

Outcome Station::perform(const Request& request) {
    if (!settled_) {
        try {
            awaitQuietLine();
        } catch (const StationError& error) {
            tell(request, {}, {error.status(), error.what(), {}}, port_.now());
            throw;
        }
    }
    const auto start = port_.now();
    ReplyReader reader(port_, options_.timeout);
    try {
        port_.discardInput();
        if (options_.verbose) out_ << "-> " << shown(request) << "\n";
        port_.write(request.frame, start + options_.timeout);
        Outcome outcome = read(reader, request);
        outcome.reply = reader.received();
        // A locked set is silent to everything but the handshake.
        const bool handshake = request.shape == ReplyShape::Unlock || request.shape == ReplyShape::Challenge;
        if (outcome.status == ExitStatus::NoReply && !knownUnlocked_ && !handshake) {
            outcome.problem += "; the set may be locked: unlock first";
        }
        if (options_.verbose) {
            out_ << "<- " << (reader.received().empty() ? "(nothing)" : ByteText::quoted(reader.received()))
                 << "\n";
        }
        out_ << outcome.result;
        settled_ = outcome.status == ExitStatus::Done;
        tell(request, reader.received(), outcome, start);
        return outcome;
    } catch (const StationError& error) {
        settled_ = false;
        tell(request, reader.received(), {error.status(), error.what(), {}}, start);
        throw;
    }
}

void Station::awaitQuietLine() {
    // A line that never goes quiet (a wire spewing bytes) is given up on after a timeout.
    ReplyReader(port_, options_.timeout).awaitQuiet();
    settled_ = true;
}

void Station::tell(const Request& request, const std::string& received, const Outcome& outcome,
                   Port::Clock::time_point start) const {
    if (!observer_) return;
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(port_.now() - start);
    observer_({request.command, shown(request), received, outcome.status, outcome.problem, outcome.result,
               duration});
}

Outcome Station::read(ReplyReader& reader, const Request& request) {
    switch (request.shape) {
        case ReplyShape::Ack:
            return readAck(reader);
        case ReplyShape::AckNumber:
            return readAckNumber(reader, request.number);
        case ReplyShape::WhiteBalanceWords:
            return readWhiteBalance(reader);
        case ReplyShape::Unlock:
            return readUnlock(reader);
        case ReplyShape::Challenge:
            return readChallenge(reader, request.number);
        case ReplyShape::Raw:
            return readRaw(reader);
    }
    // Each shape returns above; this covers a value outside the enum.
    return readRaw(reader);
}

Outcome Station::readAck(ReplyReader& reader) {
    if (!reader.awaitLines(1)) return noReply(reader);
    const std::string& line = reader.received();
    if (line == ack || line == nak) {
        knownUnlocked_ = true;
        return {line == ack ? ExitStatus::Done : ExitStatus::Refused, {}, line};
    }
    return unexpected(reader.received());
}

Outcome Station::readAckNumber(ReplyReader& reader, std::uint8_t number) {
    if (!reader.awaitLines(1)) return noReply(reader);
    const std::string& line = reader.received();
    const std::string acknowledged =
        number < protocol::colourTemperatureAck.size() ? protocol::colourTemperatureAck[number] : "";
    if (line == acknowledged || line == nak) {
        knownUnlocked_ = true;
        return {line == nak ? ExitStatus::Refused : ExitStatus::Done, {}, line};
    }
    return unexpected(reader.received());
}

Outcome Station::readWhiteBalance(ReplyReader& reader) {
    if (!reader.awaitLines(1)) return noReply(reader);
    const std::string words = firstLine(reader.received());
    if (words == nak) return {ExitStatus::Refused, {}, std::string(nak)};
    Words word{};
    if (!parseWords(words, word)) return unexpected(reader.received());
    if (!reader.awaitLines(2)) return noReply(reader);
    // Compares everything received, so extra bytes around the ACK make the reply unexpected.
    if (reader.received() != words + std::string(ack)) return unexpected(reader.received());
    knownUnlocked_ = true;
    // Drops the last blank and the line end, then puts the line end back: "1 2 3 4 5 6 \n" is
    // printed without its trailing blank.
    return {ExitStatus::Done, {}, words.substr(0, words.size() - 2) + "\n", word};
}

Outcome Station::readUnlock(ReplyReader& reader) {
    if (!reader.awaitBytes(nak.size())) return noReply(reader);
    if (reader.received() == nak) {
        knownUnlocked_ = true;
        return {ExitStatus::Done, {}, "unlocked\n"};
    }
    // A set that does not know the value takes it for a challenge number.
    const std::uint8_t number = secrets_.unlockValue();
    if (!ChallengeCheck::mayBegin(reader.received(), number)) return unexpected(reader.received());
    if (!reader.awaitBytes(challengeReplyLength)) return noReply(reader);
    if (!ChallengeCheck::wellFormed(reader.received().substr(0, challengeReplyLength), number))
        return unexpected(reader.received());
    readChallengeTail(reader);
    return {ExitStatus::Refused,
            port_.path() + ": the set answered with a challenge: the unlock value is not this set's",
            "refused\n"};
}

Outcome Station::readChallenge(ReplyReader& reader, std::uint8_t number) {
    if (!reader.awaitBytes(challengeReplyLength)) return noReply(reader);
    const std::string reply = reader.received().substr(0, challengeReplyLength);
    if (!ChallengeCheck::wellFormed(reply, number)) return unexpected(reader.received());
    readChallengeTail(reader);
    const std::string shownReply = (printable(reply) ? reply : ByteText::quoted(reply)) + "\n";
    if (reply == ChallengeCheck::expectedReply(number, secrets_.key())) {
        return {ExitStatus::Done, {}, shownReply + "verified\n"};
    }
    return {ExitStatus::Refused, port_.path() + ": the reply's digest does not match the key",
            shownReply + "mismatch\n"};
}

void Station::readChallengeTail(ReplyReader& reader) {
    const std::size_t withTail = challengeReplyLength + nak.size();
    if (knownUnlocked_) {
        // NAK is sure to follow, so its four bytes are awaited, 42 in all. The result is ignored:
        // a missing tail does not change the verdict on the reply.
        reader.awaitBytes(withTail);
        return;
    }
    // Whether the set is unlocked is unknown: only the wire's quiet tells.
    reader.awaitQuiet();
    if (reader.received().size() > challengeReplyLength) {
        reader.awaitBytes(withTail);
        // A tail of fewer than four bytes compares unequal and leaves the flag as it was.
        if (reader.received().compare(challengeReplyLength, nak.size(), nak) == 0) knownUnlocked_ = true;
    }
}

Outcome Station::readRaw(ReplyReader& reader) {
    if (!reader.awaitAnything()) return noReply(reader);
    const std::string& reply = reader.received();
    // Only the end counts, so a reply with other text before its NAK is still refused.
    return {reply.ends_with(nak) ? ExitStatus::Refused : ExitStatus::Done,
            {},
            "text " + ByteText::quoted(reply) + "\nhex " + ByteText::hex(reply) + "\n"};
}

Outcome Station::noReply(const ReplyReader& reader) const {
    std::string problem =
        port_.path() + ": no complete reply within " + std::to_string(options_.timeout.count()) + " ms";
    // A partial reply is quoted, which tells a broken answer from plain silence.
    if (!reader.received().empty()) problem += " (received " + ByteText::quoted(reader.received()) + ")";
    return {ExitStatus::NoReply, problem, {}};
}

Outcome Station::unexpected(const std::string& reply) const {
    return {ExitStatus::UnexpectedReply, port_.path() + ": unexpected reply " + ByteText::quoted(reply), {}};
}

std::string Station::shown(const Request& request) const {
    // The verbose lines and the observer both get the frame through here, so a secret one reaches
    // neither whole.
    if (!request.secret) return ByteText::hex(request.frame);
    // The value and the check byte (which would give the value away) stay hidden.
    return ByteText::hex(request.frame.substr(0, 3)) + " ** **";
}
