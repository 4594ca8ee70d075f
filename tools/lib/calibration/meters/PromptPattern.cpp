/*
 * Has a person put up each test field: a level or a primary becomes one question on the terminal,
 * and the call returns once Enter is read. The terminal is opened anew for every question and
 * closed again however the wait ends.
 */
#include "PromptPattern.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "CommandPattern.h"
#include "StopAwareWait.h"
#include "StopSignal.h"

namespace {

// Closes the terminal on every path out.
class Terminal {
public:
    explicit Terminal(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

PromptPattern::PromptPattern(std::string terminal) : terminal_(std::move(terminal)) {}

void PromptPattern::show(double level) { ask(levelText(level) + " % white"); }

void PromptPattern::showPrimary(PanelField::Primary primary) {
    ask("full " + std::string(PanelField::nameOf(primary)));
}

void PromptPattern::ask(const std::string& field) {
    const std::string name = "pattern prompt on " + terminal_;
    Terminal terminal(terminal_);
    if (terminal.fd() < 0)
        throw MeterError(name, "no terminal to ask on (" + std::string(std::strerror(errno)) + ")");
    const std::string question = "show a " + field + " field, then press Enter ";
    if (::write(terminal.fd(), question.data(), question.size()) < 0)
        throw MeterError(name, std::strerror(errno));
    for (;;) {
        // Without a deadline only input or a stop signal ends this wait, so the read below is
        // reached when there is something to read.
        if (awaitInput(terminal.fd(), std::nullopt) == Waited::Stopped)
            throw MeterStopped(name, StopSignal::received());
        char c = 0;
        const ssize_t got = ::read(terminal.fd(), &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw MeterError(name, std::strerror(errno));
        if (got == 0) throw MeterError(name, "the terminal closed before Enter");
        // Other characters are read and dropped, so "ok" and Enter also answers.
        if (c == '\n' || c == '\r') return;
    }
}
