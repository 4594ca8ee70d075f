#pragma once

#include <string>
#include <vector>

// The factory storage medium the factory flow works on, as the factory prepares one:
// CI+ credential files named after the host's pattern (one is consumed per set), and
// the preset channel tables, plain and Brazilian.
class SampleMedium {
public:
    // The CI+ credential files, relative to the medium's root, in the order the key
    // upgrade consumes them.
    static std::vector<std::string> credentialFiles();
    // The channel tables, relative to the medium's root.
    static std::vector<std::string> channelFiles();

    // Writes a fresh medium at folder (created if missing; its earlier credential and
    // channel files are replaced). Throws std::runtime_error when it cannot.
    static void create(const std::string& folder);
};
