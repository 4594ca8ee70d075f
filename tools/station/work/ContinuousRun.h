#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Fixture.h"
#include "LineFile.h"

// A continuous line: every fixture of the line file on its own thread (Fixture), until a
// stop signal, which every fixture passes on to its set at its next wait. SIGHUP reads the
// line file again: a fixture whose entry is new (or changed) starts, one whose entry is
// gone (or changed) finishes its set and stops; a file that cannot be read, or is not a
// line file, keeps the fixtures as they are and says why on warnings.
class ContinuousRun {
public:
    ContinuousRun(std::string lineFile, const LineFile& file, const FixtureLine& line,
                  std::ostream& warnings);

    // Returns 128 + N once stop signal N has ended every fixture.
    int run();

private:
    void start(const LineFile::Set& entry);
    void reread();

    std::string lineFile_;
    const FixtureLine& line_;
    std::ostream& warnings_;
    // Each fixture's set sequence, by its name: a fixture removed and added again goes on
    // counting, so that no two sets of the run share an id.
    std::map<std::string, std::atomic<unsigned>> sequences_;
    std::vector<std::unique_ptr<Fixture>> fixtures_;
};
