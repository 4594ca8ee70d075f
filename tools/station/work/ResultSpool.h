#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The results the store has not confirmed, one file a set in a folder of their own,
// so that a store away for an hour, or a run that ends before it returns, loses none:
// a set's report is kept here when it ends, before the store is asked, and its file
// removed only once the store has it. A file's name begins with the time it was kept,
// so that the names' order is the sets' order, whichever run kept them. A file that
// cannot be read back as a report is set aside (NAME.damaged), never retried, never
// removed. Sets' threads keep while the recorder's writer reads and removes.
class ResultSpool {
public:
    // The folder is made at the first keep.
    explicit ResultSpool(std::string folder);

    const std::string& folder() const { return folder_; }

    // Keeps the set's report whole (WholeFile); returns its file's path. Throws
    // WholeFileError when it cannot be written (the folder gone, a full disk).
    std::string keep(const nlohmann::json& report);
    // The files kept, oldest first; none for a folder not made yet.
    std::vector<std::string> entries() const;
    // The report of a file as it was kept; nothing, with why in damage, for one that is
    // not a report any more (cut short, edited), which is then set aside; nothing, and
    // no damage, for one gone meanwhile (another station process on the same spool).
    std::optional<nlohmann::json> take(const std::string& path, std::string& damage) const;
    // The file gone once its set is in the store; false when it could not be removed.
    static bool remove(const std::string& path);

private:
    std::string folder_;
    std::atomic<std::size_t> kept_ = 0;  // this process's files, to tell apart those of one millisecond
};
