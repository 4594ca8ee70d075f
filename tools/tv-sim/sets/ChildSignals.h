#pragma once

#include <signal.h>

// Blocks SIGINT, SIGTERM and SIGCHLD and returns a signalfd that takes them, so that
// the stop signals and the children's ends come through one descriptor; childMask gets
// the mask as it was, for the children, so that each takes its stop signals itself.
// Throws std::system_error when either call fails.
int takeChildSignals(sigset_t& childMask);
