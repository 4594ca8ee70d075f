#pragma once

#include <optional>
#include <string>

// Who holds the advisory lock (flock) on an open file, as the kernel lists the locks in
// /proc/locks: so that a port in use names the program that has it, instead of guessing.
struct LockHolder {
    int pid = 0;
    // Its command name (/proc/PID/comm); empty when it could not be read.
    std::string program;

    // The holder of a flock on the file that fd refers to, when the kernel names one
    // that is visible from here.
    static std::optional<LockHolder> of(int fd);
};
