/*
 * Prepares the folder a simulator works in and makes it the process's working directory. The
 * constructor finds or makes the folder, locks it, and only then enters it and creates the
 * subfolders, so a folder held by another simulator is left as it was. The destructor undoes this,
 * removing the folder only when it was a temporary one.
 */
#include "SetFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "TavoBuildConfig.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* lockName = ".tavo-tv-sim.lock";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A folder the set needs, when it is one inside the set folder.
void makeInside(const fs::path& folder) {
    // An absolute path lies outside the set folder and is left alone; an empty one means there is
    // no parent to make.
    if (folder.empty() || folder.is_absolute()) return;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot make " + folder.string() + " in the set folder: " + error.message());
}

}  // namespace

SetFolder::SetFolder(const std::string& folder) : temporary_(folder.empty()) {
    if (temporary_) {
        path_ = makeTemporary();
    } else {
        // Made absolute before the chdir below, after which a relative path would point elsewhere.
        // Normalising "sets/a/" keeps the last slash, which the next line removes, except for the
        // root itself.
        path_ = fs::absolute(folder).lexically_normal().string();
        if (!path_.empty() && path_.back() == '/' && path_.size() > 1) path_.pop_back();
        // EEXIST also covers a plain file of that name, hence the directory check that follows.
        if (::mkdir(path_.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot make the set folder " + path_);
        if (!fs::is_directory(path_))
            throw std::runtime_error("the set folder " + path_ + " is not a folder");
    }
    pid_t holder = 0;
    lock_ = LockFile::tryTake(path_ + "/" + lockName, &holder);
    if (!lock_) {
        throw std::runtime_error("the set folder " + path_ + " is in use by a live simulator" +
                                 (holder > 0 ? " (process " + std::to_string(holder) + ")" : ""));
    }
    if (::chdir(path_.c_str()) != 0) fail("cannot enter the set folder " + path_);
    makeInside(fs::path(TAVO_UART_DEVICE).parent_path());
    makeInside(TAVO_FS_ROOT);
}

SetFolder::~SetFolder() {
    // The lock file lies inside the folder, so it is let go before the folder is removed.
    lock_.reset();
    if (!temporary_) return;
    // Out of the folder before it goes, so that nothing works in a removed folder.
    if (::chdir("/") != 0) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string SetFolder::makeTemporary() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavo-tv-sim-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a set folder from " + pattern);
    return pattern;
}
