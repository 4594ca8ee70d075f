/*
 * Keeps the latest stop signal's number in a sig_atomic_t, which the handler only assigns, as
 * little else is allowed there, and received polls.
 */
#include "StopSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t receivedSignal = 0;

void onSignal(int signal) { receivedSignal = signal; }

}  // namespace

void StopSignal::install() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int StopSignal::received() { return receivedSignal; }
