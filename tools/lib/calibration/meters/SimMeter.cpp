/*
 * Talks to a simulated meter and pattern generator over one socket, a line out and a line back.
 * Every request goes through answerTo, which sends it and collects bytes in a shared buffer until
 * a newline completes the answer. Because answers carry no mark of their request, order alone
 * pairs them, and a lost connection or a timeout is reported as a lost meter. The constructor asks
 * for the figures and the serial before any reading.
 */
#include "SimMeter.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "CommandPattern.h"
#include "StopAwareWait.h"
#include "StopSignal.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

SimMeter::SimMeter(std::string socketPath, std::chrono::milliseconds timeout)
    : path_(std::move(socketPath)), timeout_(timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null, which the copy below includes.
    if (path_.empty() || path_.size() >= sizeof address.sun_path) fail("not a socket path");
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) fail(std::strerror(errno));
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Kept because close may overwrite errno before the message is made.
        const int error = errno;
        ::close(socket_);
        socket_ = -1;
        fail(std::string("cannot connect: ") + std::strerror(error));
    }
    // The destructor does not run for an object whose constructor throws, so the socket must be
    // closed here.
    try {
        askRepeatability();
        askSerial();
    } catch (...) {
        ::close(socket_);
        socket_ = -1;
        throw;
    }
}

SimMeter::~SimMeter() {
    if (socket_ >= 0) ::close(socket_);
}

std::string SimMeter::name() const { return "sim meter " + path_; }

// Named without virtual dispatch: the constructor fails through here.
void SimMeter::fail(const std::string& cause) const { throw MeterError(SimMeter::name(), cause); }

void SimMeter::lose(const std::string& cause) const { throw MeterLost(name(), cause); }

bool SimMeter::refusal(const std::string& answer) {
    // The space matters: "error" and "error no panel" are refusals, while "errors" is an ordinary
    // answer.
    return answer == "error" || answer.rfind("error ", 0) == 0;
}

// A simulator that does not know the request cannot tell: the station then counts on
// the recipe's figure.
void SimMeter::askRepeatability() {
    const std::string answer = answerTo("repeatability");
    if (refusal(answer)) return;
    repeatability_ = MeterRepeatability::parse(answer);
    // A refusal leaves the figures unset, but an answer that cannot be parsed stops the
    // construction.
    if (!repeatability_) fail("'repeatability' answered " + briefly(answer) + ", not its figures");
}

// The serial goes into every report and the store: only a plain word is taken.
void SimMeter::askSerial() {
    const std::string answer = answerTo("serial");
    if (refusal(answer)) return;
    // The range shuts out spaces, control characters and bytes beyond ASCII.
    const bool plain = !answer.empty() && answer.size() <= 64 &&
                       std::all_of(answer.begin(), answer.end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (!plain) fail("'serial' answered " + briefly(answer) + ", not a serial number");
    serial_ = answer;
}

MeterIdentity SimMeter::identity() const {
    // The class name joins the kind, so meters with different figures are kept apart even though
    // both are simulated.
    return {repeatability_ ? "sim " + repeatability_->name : "sim", serial_};
}

std::string SimMeter::exchange(const std::string& request) {
    std::string answer = answerTo(request);
    if (refusal(answer))
        fail("'" + request + "' refused: " + answer.substr(std::min<std::size_t>(answer.size(), 6)));
    return answer;
}

std::string SimMeter::answerTo(const std::string& request) {
    if (StopSignal::received() != 0) throw MeterStopped(name(), StopSignal::received());
    const std::string line = request + "\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // process.
    if (::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        lose("the simulator closed the connection");
    // One deadline covers the whole answer, so a simulator sending it in small pieces gets no
    // extra time.
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
        // The buffer is searched before waiting, since one recv may bring more than a line; what
        // follows the newline stays for later.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string answer = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return answer;
        }
        switch (awaitInput(socket_, deadline)) {
            case Waited::Stopped:
                throw MeterStopped(name(), StopSignal::received());
            case Waited::Timeout:
                // Its answer may still come and would be taken for the next request's.
                lose("no answer to '" + request + "' within " + std::to_string(timeout_.count()) + " ms");
            case Waited::Ready:
                break;
        }
        char chunk[512];
        const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the peer closed its end; an unfinished line is then of no use.
        if (got <= 0) lose("the simulator closed the connection");
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

whitebalance::Xyz SimMeter::reading(const std::string& request) {
    const std::string answer = exchange(request);
    const auto light = parseXyz(answer);
    // The exchange itself worked here, so this is an ordinary meter error and the connection stays
    // open.
    if (!light) fail("'" + request + "' answered " + briefly(answer) + ", not \"X Y Z\"");
    return *light;
}

whitebalance::Xyz SimMeter::read() { return reading("read"); }

whitebalance::Xyz SimMeter::truth() { return reading("truth"); }

void SimMeter::show(double level) { showField(levelText(level)); }

void SimMeter::showPrimary(PanelField::Primary primary) {
    showField(std::string(PanelField::nameOf(primary)));
}

void SimMeter::showField(const std::string& field) {
    const std::string request = "pattern " + field;
    const std::string answer = exchange(request);
    // Only the exact word confirms the field; otherwise a reading could be taken of the field
    // before it.
    if (answer != "ok") fail("'" + request + "' answered " + briefly(answer) + ", not 'ok'");
}
