#pragma once

#include <string>
#include <vector>

namespace tavotest {

// A kind of thing an output's path may name, made in a test's own folder: each kind
// that is no file (a device node of the test's own, never one of /dev; a FIFO; a
// folder; a socket), a name in a missing folder, and the links an output follows.
struct TargetKind {
    std::string what;
    // Whether an output must refuse it: every kind but a file, a new name or a link to one.
    bool refused;
    // Makes path of this kind, beside it what it needs (a link's target); returns why
    // it cannot be made here (a device node needs root), empty when made.
    std::string (*make)(const std::string& path);
    // The name's folder is one that does not exist.
    bool missingFolder = false;

    // Where an output of this kind named name goes in folder; made as the kind is.
    // Empty when the kind cannot be made here, with why.
    std::string makeIn(const std::string& folder, const std::string& name, std::string& why) const;

    // Every kind, the refused ones first.
    static std::vector<TargetKind> all();
    // Where a link of this kind leads (path itself for a kind that is no link).
    static std::string leadsTo(const std::string& path);
};

}  // namespace tavotest
