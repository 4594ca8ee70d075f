#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The faults a conveyor puts on chosen sets, as --set-fault asks for them (syntax()):
// each names a fixture F and a set number K (1 the first at that fixture) and strikes
// that set only, the same way every run. A fault at a frame is put on the set's wire
// by its simulator, so it strikes at the same point of the station's work each time.
class SetFaults {
public:
    enum class Scan { serial, silent, garbage };

    // What strikes one set.
    struct OfSet {
        std::optional<std::chrono::milliseconds> pullAfter;
        // The simulator's line at which the set is pulled; empty for none.
        std::string pullAt;
        // For the set's simulator.
        std::vector<std::string> wireFaults;
        Scan scan = Scan::serial;
        bool neverBoots = false;
        // Each fault in words, for the conveyor's lines.
        std::vector<std::string> told;
    };

    // Adds the fault; returns why it cannot be read, empty when it was added.
    std::string add(const std::string& fault);
    OfSet of(unsigned fixture, unsigned set) const;

    static const char* syntax();

private:
    static std::string addPull(OfSet& set, const std::vector<std::string>& fields);
    static std::string addAdapter(OfSet& set, const std::vector<std::string>& fields);

    std::map<std::pair<unsigned, unsigned>, OfSet> faults_;
};
