#pragma once

#include <map>
#include <string>

namespace tavotest {

// What a folder holds, all the way down, as a test compares it before and after: each
// entry's kind and mode, a file's content, a link's target. Nothing is opened but
// regular files.
class FolderSnapshot {
public:
    explicit FolderSnapshot(const std::string& folder);

    bool operator==(const FolderSnapshot& other) const { return entries_ == other.entries_; }
    // One line an entry, for a failure's message.
    std::string text() const;

private:
    std::map<std::string, std::string> entries_;
};

}  // namespace tavotest
