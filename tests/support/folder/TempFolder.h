#pragma once

#include <string>

namespace tavotest {

// A fresh folder of its own under the system's temporary folder, removed with all it
// holds when it goes out of scope. Creating it throws std::system_error when mkdtemp
// fails, so a test never goes on with a folder it does not have.
class TempFolder {
public:
    // The folder's name starts with the prefix, followed by six random characters.
    explicit TempFolder(const std::string& prefix = "tavo-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of something inside the folder.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

}  // namespace tavotest
