#pragma once

#include <vector>

#include "hostsim/HostChange.h"

namespace hostsim {

// The typed changes of the stand-in's picture state (HostChange), for a program or a
// test that wants to know what a command changed without reading journal text. The
// stand-in records each change while it holds the world lock (HostState.h), so a
// change is logged when its new value can be read. Thread-safe; resetWorld clears it.
class ChangeLog {
public:
    static void record(const HostChange& change);
    // The changes since the last take or clear, oldest first; the log is then empty.
    static std::vector<HostChange> take();
    static void clear();
};

}  // namespace hostsim
