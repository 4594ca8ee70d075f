#pragma once

#include <csignal>

// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped SSH session) end a wait on the
// port early, so that the port's settings are restored on the way out instead of being
// left raw by a killed process.
class StopSignal {
public:
    // Installs the handlers and blocks the signals outside the waits on the port, so
    // that one arriving just before a wait still ends it (see waitMask).
    static void install();
    // The signal received, or 0.
    static int received();
    // The signal mask for ppoll: the stop signals unblocked while it waits. Null until
    // install(), when nothing is blocked.
    static const sigset_t* waitMask();
    // From now on SIGHUP asks for the configuration to be read again instead of stopping
    // (a station that runs all shift): it still ends a wait early, as EINTR.
    static void hangupRereads();
    // How many SIGHUPs have come since hangupRereads().
    static unsigned hangups();
};
