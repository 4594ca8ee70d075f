// Hands arbitrary reply bytes to the station's session, for each shape of reply it
// reads: "ACK"/"NAK", "ACK n", the six white-balance words, the unlock answer, the
// challenge reply with its digest, and raw. The station opens the terminal end of a
// pseudo-terminal as its serial port, as it opens a set's; a thread on the other end
// answers each frame with the input's bytes at once. Any command must end in an
// outcome or a StationError; any other exception is a finding, and so is a
// challenge "verified" whose reply is not the key's.
//
// Input: a byte choosing the command (its low six bits) and whether an exchange
// answered "ACK" comes first, so that the station knows the set to be unlocked (0x40),
// and whether the session is verbose (0x80); a byte for the command's number; then
// the reply.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChallengeCheck.h"
#include "CommandTable.h"
#include "SerialPort.h"
#include "Station.h"
#include "StationError.h"
#include "StationSecrets.h"
#include "fuzz_finding.h"

namespace {

using namespace std::chrono_literals;
using fuzzfinding::fail;
using fuzzfinding::require;

// Short, so that a reply that never completes costs little; the answer is written as
// soon as the frame arrives, well within it.
constexpr std::chrono::milliseconds replyTimeout{3};

// The set's end of the line: answers the next frame with the reply it was given.
class FakeSet {
public:
    FakeSet() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) fail("openpty");
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path_ = name;
        answerer_ = std::thread([this] { answerFrames(); });
        answerer_.detach();
    }

    const std::string& path() const { return path_; }

    // The next frame gets this reply.
    void arm(std::string reply) {
        drain();
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
        armed_ = true;
    }

    // Waits until the armed reply has been written, so that it never reaches the
    // next command.
    void settle() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 5s, [this] { return !armed_; })) fail("the frame never reached the set");
    }

private:
    void drain() {
        char buffer[256];
        while (::read(master_, buffer, sizeof buffer) > 0) {
        }
    }

    void answerFrames() {
        for (;;) {
            pollfd waiting{master_, POLLIN, 0};
            if (::poll(&waiting, 1, -1) <= 0) continue;
            std::unique_lock lock(mutex_);
            if (!armed_) {
                lock.unlock();
                std::this_thread::sleep_for(50us);
                continue;
            }
            char frame[256];
            if (::read(master_, frame, sizeof frame) <= 0) continue;
            for (std::size_t written = 0; written < reply_.size();) {
                const ssize_t n = ::write(master_, reply_.data() + written, reply_.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
            }
            armed_ = false;
            changed_.notify_all();
        }
    }

    int master_ = -1;
    int slave_ = -1;  // kept open, so that the line never hangs up between sessions
    std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string reply_;
    bool armed_ = false;
    std::thread answerer_;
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
    FakeSet set;
    SerialPort port{set.path(), 115200};
    StationSecrets secrets = plainMd5Secrets();
};

Line& line() {
    static Line* instance = new Line;  // lives to the end; its thread never stops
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

Outcome perform(Station& station, const Request& request, std::string reply) {
    line().set.arm(std::move(reply));
    Outcome outcome = station.perform(request);
    line().set.settle();
    return outcome;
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
        if ((choice & 0x40) != 0) perform(station, CommandTable::parse({"ping"}, here.secrets), "ACK\n");
        const Outcome outcome = perform(station, request, reply);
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
