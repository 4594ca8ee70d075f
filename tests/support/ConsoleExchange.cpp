#include "ConsoleExchange.h"

#include <poll.h>

#include <thread>

namespace consoletest {

// The condition is tried before the clock is read, so it runs at least once even with a limit of
// 0.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

namespace {

// Polling the terminal end first moves bytes still in flight from the station end into
// the line's input queue, so "not readable" means the console has read them.
bool inputQueued(const tavotest::PtyLine& line) {
    pollfd pfd{line.terminalFd(), POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0;
}

std::string probe() {
    std::string bad = tavotest::frame(1);
    bad.back() = static_cast<char>(bad.back() + 1);
    return bad;
}

constexpr std::string_view probeAnswer = "NAK\n";

// Sends the probe after a reply the console has given in full and returns what it sent
// between the two. The console answers in order, so the probe's answer closes whatever
// it still meant to send after the reply, however slow the machine. (A second "NAK\n"
// after the reply is taken for the probe's; the probe's own then shows in the next
// exchange.)
std::string afterTheReply(tavotest::PtyLine& line) {
    line.send(probe());
    std::string received;
    while (!received.ends_with(probeAnswer)) {
        const std::string more = line.receive(1, 10s);
        if (more.empty()) return received + "<no answer to the probe>";
        received += more;
    }
    received.resize(received.size() - probeAnswer.size());
    return received;
}

}  // namespace

void sendAlone(tavotest::PtyLine& line, std::string_view bytes) {
    line.send(bytes);
    eventually([&] { return !inputQueued(line); }, 10000ms);
}

std::string replyTo(tavotest::PtyLine& line, std::string_view bytes, std::size_t size) {
    line.send(bytes);
    std::string reply = line.receive(size, 10s);
    if (reply.size() < size) return reply;
    return reply + afterTheReply(line);
}

// The answer to the bytes may itself be "NAK\n", so the probe's is the last one before
// the line goes quiet.
std::string answerBeforeProbe(tavotest::PtyLine& line, std::string_view bytes) {
    sendAlone(line, bytes);
    line.send(probe());
    std::string received = line.receive(probeAnswer.size(), 10s);
    received += line.receiveUntilQuiet(50ms);
    if (received.ends_with(probeAnswer)) {
        received.resize(received.size() - probeAnswer.size());
        return received;
    }
    return received + "<no answer to the probe>";
}

std::string withWrongCheck(std::string good) {
    // Flipping the lowest bit always gives a different byte, for example 0x41 becomes 0x40.
    good.back() = static_cast<char>(good.back() ^ 0x01);
    return good;
}

}  // namespace consoletest
