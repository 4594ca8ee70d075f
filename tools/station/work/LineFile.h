#pragma once

#include <string>
#include <vector>

// The sets of a line run, from the line file (JSON):
//   {"sets": [{"name": "A1", "port": "/dev/ttyUSB0", "meter": "sim:PATH"}, ...]}
// Each set has a name (unique, used as its report's file name, so neither empty nor
// holding "/", nor "." or "..", at most 64 bytes, no control characters), a port
// (unique by the device it opens: two sets never share a port), a meter
// spec as calibrate's --meter takes it and, with a meter other than sim, a pattern
// spec "command:CMD" (a line cannot ask a person for each set's pattern). Other keys
// are allowed and ignored, so the file tavo-tv-sims writes and a controller's own
// files serve as they are. Any fault throws StationError (Usage) naming the key.
class LineFile {
public:
    struct Set {
        std::string name;
        std::string port;
        std::string meter;
        std::string pattern;  // empty: the sim meter's own
    };

    // Reads a regular file of at most InputFile::maxBytes.
    static std::vector<Set> load(const std::string& path);
    // source names the file in messages.
    static std::vector<Set> parse(const std::string& text, const std::string& source);
};
