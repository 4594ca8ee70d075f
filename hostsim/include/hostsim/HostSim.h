#pragma once

namespace hostsim {

class Scenario;

// Puts every service of the stand-in host back into its start state and clears the
// journal and the change log.
void resetWorld();

// Each service of the stand-in registers how it resets its state, once, with a
// static object of this type in its own source. Service states are built on first
// use (a function-local static), so registration order does not matter.
struct ResetHook {
    explicit ResetHook(void (*reset)());
};

// A fresh host world for the scope of one test, in the start state or in a scenario's
// (Scenario.h). A test may still set up what it needs on the service states
// (ControlSim.h, DatabaseSim.h, ...) after constructing it.
class HostSim {
public:
    HostSim() { resetWorld(); }
    explicit HostSim(const Scenario& scenario);
    ~HostSim() { resetWorld(); }
    HostSim(const HostSim&) = delete;
    HostSim& operator=(const HostSim&) = delete;
};

}  // namespace hostsim
