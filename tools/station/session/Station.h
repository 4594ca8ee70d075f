#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "FactoryProtocol.h"
#include "Port.h"
#include "ReplyReader.h"
#include "Request.h"
#include "StationError.h"
#include "StationSecrets.h"

// The six white-balance words as the set's reply to wb-read carries them.
using WordValues = std::array<unsigned, factoryprotocol::whiteBalanceWords>;

// How one command ended: its status, for a person what went wrong (empty when the
// result says it all, as for "ACK" and "NAK"), the result lines printed, for a wb-read
// that was done the six words read, and the bytes received, as they came. A reply that
// is not exactly one of the forms its command has, to the byte, is UnexpectedReply:
// the wire damaged it, and nothing in it is data.
struct Outcome {
    ExitStatus status;
    std::string problem;
    std::string result;
    WordValues words{};
    std::string reply{};
};

// One command as it went, for an observer of the session: what was sent and heard, how
// it ended (a port failure or a stop signal too) and how long it took, from just
// before the frame was sent until its reply was complete or given up.
struct Exchange {
    std::string command;  // the subcommand as written
    std::string frame;    // hex, the unlock value masked as --verbose shows it
    std::string reply;    // the bytes received, as they came
    ExitStatus status;
    std::string problem;
    std::string result;
    std::chrono::microseconds duration;
};

// A session with one set over an open port: sends each request, reads its reply
// exactly to the end of its shape and prints the result on out, one line (two for a
// challenge and for raw). With verbose, the frame is shown first as "-> <hex>" and
// the reply before the result as "<- <quoted text>"; the unlock value is masked.
// A silence from a set that has not answered through its dispatcher in this session
// says that the set may be locked. Port failures and a stop signal throw StationError.
// After a command that did not end in its answer, the next one waits until the line is
// quiet, so that a late reply to the one before is never taken for its own.
class Station {
public:
    struct Options {
        std::chrono::milliseconds timeout{1000};
        bool verbose = false;
    };

    Station(Port& port, const StationSecrets& secrets, Options options, std::ostream& out);

    Outcome perform(const Request& request);

    using Words = WordValues;
    // The first line of the reply to wb-read, line end included; false when it is not
    // six words as the set prints them (decimal, 0..factoryprotocol::highestHeldWord,
    // no sign, no leading zero), each followed by one blank, then the line end.
    static bool parseWords(const std::string& line, Words& words);

    // Whether the set has answered through its dispatcher in this session: a silence
    // from it now is the wire's, not a locked set's.
    bool answered() const { return knownUnlocked_; }

    using Observer = std::function<void(const Exchange&)>;
    // Told of every command once it has ended, before perform returns or throws.
    void observe(Observer observer) { observer_ = std::move(observer); }

private:
    void tell(const Request& request, const std::string& received, const Outcome& outcome,
              Port::Clock::time_point start) const;
    Outcome read(ReplyReader& reader, const Request& request);
    Outcome readAck(ReplyReader& reader);
    Outcome readAckNumber(ReplyReader& reader, std::uint8_t number);
    Outcome readWhiteBalance(ReplyReader& reader);
    Outcome readUnlock(ReplyReader& reader);
    Outcome readChallenge(ReplyReader& reader, std::uint8_t number);
    Outcome readRaw(ReplyReader& reader);
    // The dispatcher's "NAK\n" that follows a challenge reply once the set is unlocked.
    void readChallengeTail(ReplyReader& reader);

    // Reads and drops what arrives until nothing has come for ReplyReader::quietGap.
    void awaitQuietLine();
    Outcome noReply(const ReplyReader& reader) const;
    Outcome unexpected(const std::string& reply) const;
    std::string shown(const Request& request) const;

    Port& port_;
    const StationSecrets& secrets_;
    Options options_;
    std::ostream& out_;
    Observer observer_;
    // Once the set has answered through its dispatcher it stays unlocked (until it
    // restarts), so a challenge reply is known to be followed by "NAK\n".
    bool knownUnlocked_ = false;
    // The last command ended in its answer: nothing more of its reply is on the way.
    bool settled_ = true;
};
