#pragma once

#include <memory>
#include <string>

#include "LockFile.h"

// The folder one simulated set lives in. The build's development paths are relative
// (the console's device dev/ttyS1, the storage root fsroot), so a simulator that works
// in a folder of its own is a set of its own: its console line and its files are
// those of no other simulator. The folder is held with a lock for the simulator's life;
// a second simulator on it is refused.
class SetFolder {
public:
    // folder: an existing folder is used with what it holds (a set keeps its files from
    // one run to the next); a missing one is made, in a folder that exists. Empty: a
    // fresh folder under $TMPDIR (or /tmp), removed again with everything in it when
    // the simulator ends. Makes the folder the working directory and the folders of
    // the console's device and of the storage root in it. Throws std::runtime_error
    // when a live simulator holds the folder or it cannot be made.
    explicit SetFolder(const std::string& folder);
    ~SetFolder();
    SetFolder(const SetFolder&) = delete;
    SetFolder& operator=(const SetFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    static std::string makeTemporary();

    std::string path_;
    bool temporary_;
    std::unique_ptr<LockFile> lock_;
};
