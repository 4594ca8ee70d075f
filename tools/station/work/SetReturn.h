#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "Port.h"
#include "StationSecrets.h"

// The wait for a set that went away mid-run: it went silent (it restarts, or its cable
// is out) or its port failed (a USB adapter pulled: the device gone, reads that fail,
// a terminal that hung up). The set is back once its port opens again at the same path
// (a replug makes a new device there: its lock and its line settings are taken anew)
// and it writes the console's start line, as a restarted set does, or answers the
// unlock value. Nothing is kept of the session before: a restarted set is locked again
// and holds the words it stored, not the ones the station last knew.
//
// Nothing the port holds is dropped while the set is looked for: a start line that came
// before the port was opened is still seen.
//
// The wait is bounded, and never spins: the port is tried again each retryGap, and a
// set behind an open port is given the session's timeout to answer. A stop signal
// ends the wait at once (StationError, Interrupted).
class SetReturn {
public:
    // How long a set is waited for unless the command line says otherwise.
    static constexpr std::chrono::seconds defaultWait{30};
    // A set that keeps going away (one that restarts over and over) is failed when it
    // goes after this many returns, not calibrated for ever.
    static constexpr std::size_t mostReturns = 5;
    // Between attempts to open a port that is not there.
    static constexpr std::chrono::milliseconds retryGap{100};

    struct Back {
        // "restarted": its start line came; "port back": its port had gone and the set
        // answered behind it; "answered again": it answered at a port that never went.
        std::string how;
        std::string at;  // ISO 8601, when it was back
        std::chrono::milliseconds waited;
    };

    // timeout: how long the set is given to answer, as the session's commands are.
    SetReturn(std::string port, unsigned baud, const StationSecrets& secrets,
              std::chrono::milliseconds timeout);

    // How the session found the set gone: silent, unless its port failed or it wrote
    // its start line (then it is up again, once its port opens).
    struct Went {
        bool portFailed = false;
        bool restarted = false;
    };

    // Waits up to wait for the set; nothing when it did not come back in time.
    std::optional<Back> await(std::chrono::seconds wait, Went went);

private:
    // Whether the set behind the port shows it is there: its start line, or an answer
    // to the unlock value. What it sent is added to heard.
    bool answers(Port& port, std::string& heard) const;
    // Sleeps until the next attempt, or the deadline if that comes first.
    static void pause(Port::Clock::time_point deadline);

    std::string port_;
    unsigned baud_;
    const StationSecrets& secrets_;
    std::chrono::milliseconds timeout_;
};
