#pragma once

#include <chrono>
#include <optional>

// Every wait of the meters and pattern generators: the stop signals are blocked outside
// it and unblocked only inside ppoll, so that one arriving just before the wait, or
// during it, ends the wait at once (see StopSignal).
enum class Waited { Ready, Timeout, Stopped };

// Waits until fd has input (or has hung up), the deadline passes, or a stop signal has
// come; no deadline waits as long as it takes. fd -1 waits for the deadline or a signal.
Waited awaitInput(int fd, std::optional<std::chrono::steady_clock::time_point> deadline);
