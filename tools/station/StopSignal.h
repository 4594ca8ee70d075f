#pragma once

// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped SSH session) end a wait on the
// port early, so that the port's settings are restored on the way out instead of being
// left raw by a killed process.
class StopSignal {
public:
    // Installs the handlers without SA_RESTART, so a blocked poll returns EINTR.
    static void install();
    // The signal received, or 0.
    static int received();
};
