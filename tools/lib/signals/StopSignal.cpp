#include "StopSignal.h"

#include <array>
#include <atomic>

namespace {

constexpr std::array stopSignals{SIGINT, SIGTERM, SIGHUP};

// Atomic rather than volatile sig_atomic_t: in a line run the handler runs on the
// thread of whichever set's wait the signal ends, and the others read it.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
std::atomic<unsigned> hangupCount{0};
sigset_t maskWhileWaiting;
bool installed = false;

void onSignal(int signal) { receivedSignal = signal; }

void onHangup(int /*signal*/) { ++hangupCount; }

}  // namespace

void StopSignal::install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : stopSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, &maskWhileWaiting);
    for (int signal : stopSignals) sigdelset(&maskWhileWaiting, signal);
    installed = true;
}

int StopSignal::received() { return receivedSignal; }

const sigset_t* StopSignal::waitMask() { return installed ? &maskWhileWaiting : nullptr; }

void StopSignal::hangupRereads() {
    struct sigaction action {};
    action.sa_handler = onHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGHUP, &action, nullptr);
}

unsigned StopSignal::hangups() { return hangupCount; }
