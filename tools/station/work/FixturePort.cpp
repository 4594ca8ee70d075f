#include "FixturePort.h"

#include "StationError.h"

FixturePort::FixturePort(std::string path, unsigned baud) : path_(std::move(path)), baud_(baud) {}

SerialPort* FixturePort::open() {
    if (port_) return &*port_;
    try {
        port_.emplace(path_, baud_);
        problem_.clear();
    } catch (const StationError& error) {
        problem_ = error.what();
        return nullptr;
    }
    return &*port_;
}

void FixturePort::lost(const std::string& why) {
    port_.reset();
    problem_ = why;
}

void FixturePort::close() { port_.reset(); }
