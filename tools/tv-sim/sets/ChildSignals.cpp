/*
 * Turns the stop signals and children's ends into readable data: blocking comes before the
 * signalfd, since an unblocked signal would still act on the process in the usual way.
 */
#include "ChildSignals.h"

#include <sys/signalfd.h>

#include <cerrno>
#include <system_error>

int takeChildSignals(sigset_t& childMask) {
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, SIGTERM);
    sigaddset(&taken, SIGCHLD);
    const int signals = ::sigprocmask(SIG_BLOCK, &taken, &childMask) == 0
                            ? ::signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK)
                            : -1;
    if (signals < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
    return signals;
}
