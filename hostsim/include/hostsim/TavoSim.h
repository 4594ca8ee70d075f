#pragma once

#include <atomic>

namespace hostsim {

// Tavo objects (the root of every service object) built and destroyed since the
// world was last reset. Counted, not journalled: every service passes through Tavo,
// and tests compare the journal entries of the services themselves.
struct TavoState {
    std::atomic<int> constructed;
    std::atomic<int> destroyed;
};

TavoState& tavo();

}  // namespace hostsim
