#pragma once

#include <fstream>
#include <string>

// A file written through a temporary one beside it and renamed over it, so that it is
// whole or not there at all.
class WholeFile {
public:
    // A path that cannot be written is a usage error.
    explicit WholeFile(const std::string& path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    std::ostream& out() { return out_; }
    // The file whole at its path; throws StationError when it cannot be.
    void finish();

private:
    std::string path_;
    std::string temporary_;
    std::ofstream out_;
    bool done_ = false;
};
