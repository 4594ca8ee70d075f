/*
 * Starts a program with both output streams on pipes and gathers what it writes in two buffers.
 * pump is the one place that reads the pipes; readLine, wait and the two output methods call it
 * and then work on the buffers, so text read while waiting for the exit is still there for a later
 * readLine. A descriptor of -1 marks a stream that has ended, and status_ is set once the child
 * has been reaped, after which its pid is no longer used.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "TavoToolPaths.h"

namespace toolstest {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : 0ms;
}

// Folds both endings into one number as a shell does: exit code 3 gives 3, and death by SIGKILL
// (9) gives 137.
int exitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe");
    std::vector<std::string> command TAVO_TOOL_LAUNCHER;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The pointers go into command's strings, so command must not change from here until exec.
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    // In the child, dup2 clears close-on-exec on the two copies, so they survive exec while the
    // pipes' own descriptors close; a failed exec shows up as status 127.
    if (pid_ == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends are closed by now; with one still open here, the end of the child's
    // output would never be seen.
    out_ = outPipe[0];
    err_ = errPipe[0];
}

ChildProcess::~ChildProcess() {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

bool ChildProcess::pump(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(limit.count())) <= 0) return false;
    bool got = false;
    std::string* buffers[2] = {&outBuffer_, &errBuffer_};
    for (int i = 0; i < 2; ++i) {
        // poll skips a negative descriptor and leaves its revents 0, so an ended stream is passed
        // over.
        if (fds[i].revents == 0 || fds[i].fd < 0) continue;
        char chunk[4096];
        const ssize_t count = ::read(fds[i].fd, chunk, sizeof chunk);
        if (count > 0) {
            buffers[i]->append(chunk, static_cast<std::size_t>(count));
            got = true;
        } else if (count == 0) {
            // The writer has closed it: stop polling it, but keep what it wrote.
            ::close(fds[i].fd);
            (i == 0 ? out_ : err_) = -1;
        }
    }
    return got;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto end = outBuffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = outBuffer_.substr(0, end);
            outBuffer_.erase(0, end + 1);
            return line;
        }
        // Text without a line end stays in the buffer for restOfOutput.
        if (out_ < 0 || leftUntil(deadline) == 0ms) return std::nullopt;
        pump(leftUntil(deadline));
    }
}

bool ChildProcess::waitForLine(const std::string& line, std::chrono::milliseconds limit,
                               std::vector<std::string>* skipped) {
    const auto deadline = Clock::now() + limit;
    while (auto next = readLine(leftUntil(deadline))) {
        if (*next == line) return true;
        if (skipped != nullptr) skipped->push_back(*next);
    }
    return false;
}

void ChildProcess::signal(int number) {
    // A reaped pid may belong to another process, so nothing is sent once the status is known.
    if (!status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_) {
        int raw = 0;
        const pid_t ended = ::waitpid(pid_, &raw, WNOHANG);
        if (ended == pid_) {
            status_ = exitStatus(raw);
            break;
        }
        if (leftUntil(deadline) == 0ms) break;
        // Draining the pipes keeps a child that writes a lot from blocking on them.
        if (!pump(5ms)) std::this_thread::sleep_for(1ms);
    }
    return status_;
}

std::string ChildProcess::restOfOutput() {
    while (out_ >= 0 && pump(1000ms)) {
    }
    return std::exchange(outBuffer_, {});
}

std::string ChildProcess::errorOutput() {
    while (err_ >= 0 && pump(0ms)) {
    }
    return errBuffer_;
}

RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              std::chrono::milliseconds limit) {
    ChildProcess child(program, arguments);
    const auto status = child.wait(limit);
    if (!status) {
        // The wait after the kill only reaps the child; the local status stays empty, so a killed
        // run reports -1 and not 137.
        child.signal(SIGKILL);
        child.wait();
    }
    std::string out = child.restOfOutput();
    return {status.value_or(-1), std::move(out), child.errorOutput()};
}

}  // namespace toolstest
