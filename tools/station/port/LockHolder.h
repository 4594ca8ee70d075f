#pragma once

#include <optional>
#include <string>

// Who holds the advisory lock (flock) on an open file, as the kernel lists the locks in
// /proc/locks, or the UUCP lock file of a serial device: so that a port in use names the
// program that has it, instead of guessing.
struct LockHolder {
    int pid = 0;
    // Its command name (/proc/PID/comm); empty when it could not be read.
    std::string program;

    // The holder of a flock on the file that fd refers to, when the kernel names one
    // that is visible from here.
    static std::optional<LockHolder> of(int fd);

    // The process a UUCP lock file names (/var/lock/LCK..ttyUSB0, as minicom and its
    // kin leave them: the pid in ten characters of text, or as four bytes in older
    // programs), when that process is alive: a stale lock file names nobody.
    static std::optional<LockHolder> ofLockFile(const std::string& lockFile);

    // Why the file that fd refers to could not be locked, for the port's error: "in use
    // by" whoever holds the lock, from the kernel's locks or else the device's UUCP lock
    // file.
    static std::string inUse(int fd);

    // The holder as that message names it. A lock of this very process is another of
    // its own ports on the same device (two sets of a line naming one device under two
    // names), never another station.
    std::string described() const;
};
