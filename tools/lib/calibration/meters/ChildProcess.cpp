/*
 * Runs a program with one end of a socket pair as its standard input and output, and reads what it
 * prints line by line up to a deadline. readLine() serves lines from buffer_ and calls fill() for
 * more bytes when no full line is there. The exit status is collected once, by wait() or kill(),
 * and kept in status_; the destructor kills a child whose status was not collected. runShell()
 * puts these steps together for a single command.
 */
#include "ChildProcess.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "StopAwareWait.h"
#include "StopSignal.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string own = *entry;
        // An added variable replaces the inherited one of the same name, so the child does not get
        // two entries for it.
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& added) {
            return nameOf(added) == nameOf(own);
        });
        if (!replaced) result.push_back(own);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The pointers lead into the strings of words, which must stay alive and unchanged while the
// result is used. The closing null is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    result.reserve(words.size() + 1);
    for (auto& word : words) result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// Follows the shell's convention for a death by signal: SIGKILL, 9, gives 137.
int exitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Starts the program with its end of the socket as standard input and output.
pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment, int childEnd,
            ChildProcess::Errors errors) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The copies made by dup2 stay open across exec, while the socket ends themselves are
    // close-on-exec and vanish from the child.
    posix_spawn_file_actions_adddup2(&actions, childEnd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
    // Without this the child writes its errors to the standard error it inherits.
    if (errors == ChildProcess::Errors::Merged)
        posix_spawn_file_actions_adddup2(&actions, childEnd, STDERR_FILENO);
    sigset_t defaults;
    sigset_t none;
    sigemptyset(&defaults);
    // An ignored signal stays ignored and a blocked one stays blocked across exec, so SIGPIPE goes
    // back to its default and the mask is emptied whatever this process has set.
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0 makes the child the leader of a new group numbered by its own pid; kill() depends on
    // that to reach the child's own children too.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The attributes set above take effect only when their flags are given here.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const auto argv = pointers(command);
    const auto envp = pointers(environment);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot start " + command.front());
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::vector<std::string>& environment, Errors errors) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    // A constructor that throws gets no destructor call, so both ends are closed here when the
    // start fails.
    try {
        pid_ = spawn(command, mergedEnvironment(environment), ends[1], errors);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    ::close(ends[1]);
    // This process has closed its copy of the child's end; with it still open, the end of the
    // child's output would never be seen.
    socket_ = ends[0];
}

ChildProcess::~ChildProcess() {
    if (!status_) kill();
    ::close(socket_);
}

bool ChildProcess::write(std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a write to a child that is gone into an error instead of a SIGPIPE.
        // send may take part of the text, and the loop goes on with the rest.
        const ssize_t sent = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Closes one direction only: the child sees the end of its input, and its output can still be
// read.
void ChildProcess::closeInput() { ::shutdown(socket_, SHUT_WR); }

ChildProcess::Read ChildProcess::fill(Clock::time_point deadline) {
    switch (awaitInput(socket_, deadline)) {
        case Waited::Stopped:
            return Read::Stopped;
        case Waited::Timeout:
            return Read::Timeout;
        case Waited::Ready:
            break;
    }
    char chunk[4096];
    ssize_t got = 0;
    do {
        got = ::recv(socket_, chunk, sizeof chunk, 0);
    } while (got < 0 && errno == EINTR);
    // A receive error counts as the end of the output, like an orderly close.
    if (got <= 0) {
        ended_ = true;
        return Read::End;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    // Line means here that bytes arrived, not that a line is complete; readLine() looks for the
    // newline again.
    return Read::Line;
}

ChildProcess::Read ChildProcess::readLine(std::string& line, Clock::time_point deadline) {
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Read::Line;
        }
        // Bytes already buffered are used up before the end is reported.
        const Read got = ended_ ? Read::End : fill(deadline);
        if (got != Read::Line) {
            // The unfinished text is copied, not taken out, so after a timeout a later call can
            // still return the whole line.
            line = buffer_;
            return got;
        }
    }
}

std::optional<int> ChildProcess::wait(Clock::time_point deadline) {
    // The child has closed its output or been told to quit by now, so it ends within
    // moments; short slices keep the wait bounded without a helper thread.
    while (!status_) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = exitStatus(raw);
        } else if (done < 0 && errno != EINTR) {
            // The status cannot be had any more, so -1 is recorded and the loop ends.
            status_ = -1;
        } else if (Clock::now() >= deadline ||
                   awaitInput(-1, std::min(deadline, Clock::now() + 5ms)) == Waited::Stopped) {
            // status_ stays empty, so the child still has to be collected by a later wait() or
            // kill().
            return std::nullopt;
        }
    }
    return status_;
}

int ChildProcess::kill() {
    // A collected child's pid may be given to another process, so it must not be signalled again.
    if (status_) return *status_;
    ::kill(-pid_, SIGKILL);
    int raw = 0;
    // Collects the killed child so that no zombie stays; an interrupted wait is taken up again.
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = exitStatus(raw);
    return *status_;
}

ChildProcess::Outcome ChildProcess::runShell(const std::string& commandLine, Errors errors,
                                             std::chrono::milliseconds limit) {
    // One deadline covers both the reading and the wait for the exit.
    const auto deadline = Clock::now() + limit;
    ChildProcess child({"/bin/sh", "-c", commandLine}, {}, errors);
    // A command that reads its input finds the end at once instead of waiting for text.
    child.closeInput();
    Outcome outcome;
    std::string line;
    Read read = Read::Line;
    while ((read = child.readLine(line, deadline)) == Read::Line) outcome.output += line + "\n";
    // Adds a last line without a newline, or what had arrived before a timeout or stop.
    outcome.output += line;
    if (read == Read::End) outcome.status = child.wait(deadline);
    // The status kill() returns is not taken over, so a command cut short has none in the outcome.
    if (!outcome.status) child.kill();
    // The signal is asked for as well because a stop during wait() shows only as a missing status,
    // just as a timeout does.
    outcome.stopped = read == Read::Stopped || (!outcome.status && StopSignal::received() != 0);
    if (outcome.stopped) outcome.status.reset();
    return outcome;
}
