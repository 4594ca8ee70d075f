/*
 * Plays the station's end of the line and makes the console's silence something a test can check.
 * Bytes are sent and the terminal's input queue is polled until it drains, so the next send falls
 * into a later read. A probe with a known answer then marks where the reply to the earlier bytes
 * must have ended.
 */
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

}  // namespace

void sendAlone(tavotest::PtyLine& line, std::string_view bytes) {
    line.send(bytes);
    eventually([&] { return !inputQueued(line); }, 1000ms);
}

std::string replyTo(tavotest::PtyLine& line, std::string_view bytes, std::size_t size) {
    line.send(bytes);
    std::string reply = line.receive(size);
    return reply + line.receiveUntilQuiet(50ms);
}

std::string answerBeforeProbe(tavotest::PtyLine& line, std::string_view bytes) {
    sendAlone(line, bytes);
    const std::string probeAnswer = "NAK\n";
    std::string received = replyTo(line, probe(), probeAnswer.size());
    // The probe's answer is cut from the end: "OK\nNAK\n" has 7 characters, so resizing to 3
    // leaves "OK\n".
    if (received.size() >= probeAnswer.size() &&
        received.compare(received.size() - probeAnswer.size(), probeAnswer.size(), probeAnswer) == 0) {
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
