#pragma once

#include <signal.h>

#include <memory>
#include <vector>

#include "ConveyorPlan.h"
#include "Fixture.h"

// Runs the planned fixtures, each showing set after set, until SIGINT or SIGTERM:
// writes the line file (each fixture's port, meter, scanner and andon) once every
// fixture is ready, then waits on the fixtures' descriptors, their next due times
// and the children's ends. A fixture that cannot go on stops them all.
class Conveyor {
public:
    explicit Conveyor(ConveyorPlan plan);
    ~Conveyor();
    Conveyor(const Conveyor&) = delete;
    Conveyor& operator=(const Conveyor&) = delete;

    // 0 when told to stop and every set's simulator ended well, 1 otherwise. Throws
    // std::system_error or std::runtime_error when a fixture cannot be made.
    int run();

private:
    void start();
    void writeLineFile() const;
    void advance();
    void stopAll();
    void waitForEvents();
    void takeSignals();
    bool allEnded() const;

    ConveyorPlan plan_;
    std::vector<std::unique_ptr<Fixture>> fixtures_;
    sigset_t childMask_{};
    int signals_ = -1;
    bool stopping_ = false;
    bool failed_ = false;
};
