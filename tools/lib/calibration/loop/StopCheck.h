#pragma once

#include <chrono>
#include <stdexcept>

// The loop's own stop points, between the set's and the meter's waits (which end on a
// stop signal too). The stop signals are blocked outside such waits (once
// StopSignal::install has run), so one that came in between is pending and taken here.
class Stopped : public std::runtime_error {
public:
    explicit Stopped(int signal);
};

// Waits as long as asked, ending early only on a stop signal, which then throws
// Stopped; a wait of no time still takes a pending one.
void waitOrStop(std::chrono::nanoseconds length);

// Throws Stopped when a stop signal has come.
void stopOnSignal();
