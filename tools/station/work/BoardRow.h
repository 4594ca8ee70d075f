#pragma once

#include <chrono>
#include <string>

// One row of the line's board: a set of a batch line, or a continuous line's fixture
// with the set it holds.
struct BoardRow {
    std::string name;
    std::string temperature;
    unsigned choice = 0;
    unsigned reads = 0;   // the loop's readings of this colour temperature
    unsigned copies = 0;  // the copy checks' readings
    double duv = 0;
    std::string verdict = "waiting";
    bool finished = false;
    std::string failure;
    std::string failureKind;  // a FailureKind word, once it failed
    // "status N" when an output could not be written, whatever the verdict.
    std::string runStatus;
    std::string retry;  // the latest retry or repetition, until the next reading
    unsigned repetitions = 0;
    bool onTheWire = false;  // it ended on the wire: "incomplete on the wire"
    unsigned readings = 0;
    std::string report;
    std::chrono::system_clock::time_point ended;
    std::string fixture;
    std::string id;      // a continuous line's set's id, once its set ended
    std::string serial;  // and its scanned serial
    std::chrono::system_clock::time_point started;
};
