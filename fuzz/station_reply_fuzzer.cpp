// Hands arbitrary reply bytes to the station's session, for each shape of reply it
// reads: "ACK"/"NAK", "ACK n", the six white-balance words, the unlock answer, the
// challenge reply with its digest, and raw. The session talks to a played port: once a
// frame is written, its reads give the input's bytes in pieces, as a serial line
// delivers them, and when they are spent a read lets its deadline pass at once, in the
// port's own time, so that a reply that never completes costs nothing. Any command
// must end in an outcome or a StationError; any other exception is a finding, and so is
// a challenge "verified" whose reply is not the key's.
//
// Input: a byte choosing the command (its low six bits modulo 6), the size of the
// pieces the reply arrives in (those six bits divided by 6: 1, 2, 4, ... 1024 bytes),
// whether an exchange answered "ACK" comes first, so that the station knows the set to
// be unlocked (0x40), and whether the session is verbose (0x80); a byte for the
// command's number; then the reply.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ChallengeCheck.h"
#include "CommandTable.h"
#include "Port.h"
#include "Station.h"
#include "StationError.h"
#include "StationSecrets.h"
#include "fuzz_finding.h"

namespace {

using fuzzfinding::fail;
using fuzzfinding::require;

constexpr std::chrono::milliseconds replyTimeout{1000};

// The set's end of the line, played: each frame written is answered with the reply
// armed for it, read back in pieces of a set size.
class PlayedPort : public Port {
public:
    const std::string& path() const override { return path_; }
    void discardInput() override { unread_.clear(); }
    void write(std::string_view, Clock::time_point) override {
        unread_ = armed_;
        armed_.clear();
    }
    bool readSome(std::string& into, Clock::time_point deadline) override {
        if (unread_.empty()) {
            now_ = std::max(now_, deadline);
            return false;
        }
        const std::size_t piece = std::min(pieceSize_, unread_.size());
        into.append(unread_, 0, piece);
        unread_.erase(0, piece);
        return true;
    }
    Clock::time_point now() const override { return now_; }

    // The next frame gets this reply.
    void arm(std::string reply, std::size_t pieceSize) {
        armed_ = std::move(reply);
        pieceSize_ = pieceSize;
    }

private:
    std::string path_ = "played";
    std::string armed_;
    std::string unread_;
    std::size_t pieceSize_ = 1;
    Clock::time_point now_{};
};

// The standard MD5 initial words as the key make the digest plain MD5, so that seeds
// with a genuine challenge reply can be written with any MD5 tool.
StationSecrets plainMd5Secrets() {
    char path[] = "/tmp/tavo-fuzz-key-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) fail("mkstemp");
    const std::string key = "0x67452301,0xefcdab89,0x98badcfe,0x10325476\n";
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    StationSecrets secrets = StationSecrets::fromBuild();
    std::ostringstream warnings;
    if (written) secrets.loadKeyFile(path, warnings);
    ::unlink(path);
    if (!written) fail("cannot write the key file");
    return secrets;
}

struct Line {
    PlayedPort port;
    StationSecrets secrets = plainMd5Secrets();
};

Line& line() {
    static Line* instance = new Line;  // lives to the end, as libFuzzer's process does
    return *instance;
}

std::vector<std::string> commandWords(std::uint8_t choice, std::uint8_t number) {
    switch ((choice & 0x3F) % 6) {
        case 0:
            return {"ping"};
        case 1:
            return {"colour-temp", std::to_string(number % 3)};
        case 2:
            return {"wb-read"};
        case 3:
            return {"unlock"};
        case 4:
            return {"challenge", std::to_string(number)};
        default:
            return {"raw", "89fe0177"};
    }
}

Outcome perform(Station& station, const Request& request, std::string reply, std::size_t pieceSize) {
    line().port.arm(std::move(reply), pieceSize);
    return station.perform(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t choice = data[0];
    const std::uint8_t number = data[1];
    const std::string reply(reinterpret_cast<const char*>(data) + 2, size - 2);
    Line& here = line();
    Request request;
    try {
        request = CommandTable::parse(commandWords(choice, number), here.secrets);
    } catch (const StationError&) {
        return 0;  // the challenge number was the unlock value
    }
    std::ostringstream out;
    Station station(here.port, here.secrets, {replyTimeout, (choice & 0x80) != 0}, out);
    try {
        const std::size_t pieceSize = std::size_t{1} << ((choice & 0x3F) / 6);
        if ((choice & 0x40) != 0)
            perform(station, CommandTable::parse({"ping"}, here.secrets), "ACK\n", pieceSize);
        const Outcome outcome = perform(station, request, reply, pieceSize);
        if (request.shape == ReplyShape::Challenge && outcome.status == ExitStatus::Done) {
            require(reply.starts_with(ChallengeCheck::expectedReply(request.number, here.secrets.key())),
                    "a challenge verified whose reply is not the key's digest");
        }
    } catch (const StationError& error) {
        require(error.status() != ExitStatus::PortFailure, std::string("the line failed: ") + error.what());
    } catch (const std::exception& error) {
        fail(std::string("the station threw another exception than StationError: ") + error.what());
    }
    return 0;
}
