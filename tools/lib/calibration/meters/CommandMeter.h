#pragma once

#include <chrono>
#include <string>

#include "Meter.h"

// A meter driven by any program that prints one reading, "X Y Z", and exits 0: the
// station runs the command line through /bin/sh for every reading.
class CommandMeter : public Meter {
public:
    explicit CommandMeter(std::string commandLine,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
    whitebalance::Xyz read() override;
    std::string name() const override;
    // A program tells no serial: the line names such a meter itself.
    MeterIdentity identity() const override { return {"command", {}}; }

private:
    std::string commandLine_;
    std::chrono::milliseconds timeout_;
};
