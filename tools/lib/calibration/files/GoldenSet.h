#pragma once

#include <stdexcept>
#include <string>

#include "FourFields.h"
#include "Meter.h"

// A golden set: a set the plant keeps for its meters' correlation, whose white, red,
// green and blue fields the reference meter has measured. Its file is JSON,
// {"format": "tavo-station golden set", "version": 1, "name", "serial", "reference":
// {"kind", "serial"}, "measured": ISO time, "fields": FourFields}, written whole.
struct GoldenSet {
    std::string name;
    std::string serial;
    MeterIdentity reference;
    std::string measured;
    FourFields fields;

    // Whether a meter of this kind can be a plant's reference: any instrument the line
    // names (the station cannot tell its class), but of the simulator's meters only its
    // reference class, which tells itself.
    static bool referenceKind(const std::string& kind);

    // Throws GoldenSetError for a file that cannot be read, is no golden set, or was
    // measured with a meter that is no reference.
    static GoldenSet load(const std::string& path);
    // Throws WholeFileError.
    void save(const std::string& path) const;
};

class GoldenSetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
