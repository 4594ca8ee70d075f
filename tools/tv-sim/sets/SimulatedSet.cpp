/*
 * Runs one simulator as a child process and turns its standard output into whole lines. The
 * constructor makes a pipe and forks; the child redirects its output into the pipe and executes
 * the command, while the parent keeps the read end. From then on output_ and status_ change
 * independently: readLines drops the pipe at end of output, and reap records the exit status that
 * running, signal and the destructor go by.
 */
#include "SimulatedSet.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143.
int exitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeSimulator(std::vector<char*>& argv, int outputPipe, const sigset_t& mask,
                                  pid_t launcher) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a launcher that dies after prctl. If it died earlier, the child
    // already has another parent and must leave by itself.
    if (::getppid() != launcher) ::_exit(1);
    ::dup2(outputPipe, STDOUT_FILENO);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

SimulatedSet::SimulatedSet(std::string name, const std::vector<std::string>& command,
                           const sigset_t& childMask)
    : name_(std::move(name)) {
    int outputPipe[2];
    // Close-on-exec keeps this pipe out of simulators started later; dup2 clears the flag on the
    // child's standard output.
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) fail("pipe");
    // The argument array is built before the fork because allocating memory is not
    // async-signal-safe. It points into words, so words must not change afterwards.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t launcher = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) becomeSimulator(argv, outputPipe[1], childMask, launcher);
    ::close(outputPipe[1]);
    // A constructor that throws gets no destructor call, so the read end is closed here.
    if (pid_ < 0) {
        ::close(outputPipe[0]);
        fail("fork");
    }
    output_ = outputPipe[0];
}

SimulatedSet::~SimulatedSet() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
    }
    if (output_ >= 0) ::close(output_);
}

std::vector<std::string> SimulatedSet::readLines() {
    char chunk[4096];
    const ssize_t count = ::read(output_, chunk, sizeof chunk);
    if (count > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The child has closed its output: what is left is its last line.
        ::close(output_);
        output_ = -1;
        // The added line end lets the loop below deliver an unterminated last line.
        if (!buffer_.empty()) buffer_ += '\n';
    }
    std::vector<std::string> lines;
    // With "a\nb" in the buffer, "a" is returned and "b" waits for the next read.
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        lines.push_back(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
    }
    return lines;
}

std::optional<int> SimulatedSet::reap() {
    int raw = 0;
    // Once the status is stored, waitpid is not called again, as the system may reuse the process
    // id after reaping.
    if (running() && ::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = exitStatus(raw);
    return status_;
}

void SimulatedSet::signal(int number) {
    if (running()) ::kill(pid_, number);
}
