/*
 * Replaces a file whole by filling a locked temporary beside its final target and renaming it into
 * place. Each public call first turns its path into a Place through placeOf, which follows links
 * and refuses what cannot be written. WholeFile::check then proves each place by making a
 * Temporary and dropping it, while WholeFile::write clears stale temporaries, fills a new one,
 * syncs it, renames it and syncs the folder. Writers and cleaners meet at the lock on a temporary:
 * removeStale takes only files it can lock. The helpers leave their error in errno for unfit or
 * failed to put in the exception.
 */
#include "WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// As the kernel's own limit on the links of one path.
constexpr int maxLinks = 40;
// Temporary builds its names from these three constants and isOwnTemporary recognises them by the
// same three, so a change reaches writer and cleaner together; temporaries left under an older
// pattern are then no longer cleaned up.
constexpr std::string_view temporaryMark = ".tavo-";
constexpr std::string_view temporaryLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t temporaryTail = 6;

std::string systemText(int error) { return std::strerror(error); }

// Where a path's content goes, once its links are followed.
struct Place {
    std::string path;
    bool exists = false;
    // Meaningful only when exists is set: for a new name reached through a link it may still hold
    // the link's own status.
    struct stat status {};

    // "out/r.json" gives "out"; a bare "r.json" has no parent and gives ".", as opendir and open
    // need a folder's name.
    std::string folder() const {
        const fs::path parent = fs::path(path).parent_path();
        return parent.empty() ? "." : parent.string();
    }
    std::string name() const { return fs::path(path).filename().string(); }
};

// The path as messages name it: through a link, with the file it leads to.
std::string named(const std::string& path, const Place& place) {
    return place.path == path ? path : path + " (a link to " + place.path + ")";
}

[[noreturn]] void unfit(const std::string& path, const Place& place, const std::string& problem) {
    throw WholeFileError(WholeFileError::Kind::Unfit, named(path, place) + ": " + problem);
}

[[noreturn]] void failed(const std::string& path, const std::string& problem) {
    throw WholeFileError(WholeFileError::Kind::Failed, "cannot write " + path + ": " + problem);
}

std::string linkTarget(const std::string& link, const std::string& path, const Place& place) {
    std::array<char, 4096> text{};
    const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
    // readlink neither ends the text with a null nor reports a cut, so a target that fills the
    // whole buffer may be cut short and is refused.
    if (length < 0 || static_cast<std::size_t>(length) == text.size())
        unfit(path, place, "cannot be written: " + systemText(length < 0 ? errno : ENAMETOOLONG));
    const fs::path leads(std::string(text.data(), static_cast<std::size_t>(length)));
    // A relative target counts from the link's own folder, not the process's: "out/r.json" read
    // from the link "/data/last" leads to "/data/out/r.json".
    return leads.is_absolute() ? leads.string() : (fs::path(link).parent_path() / leads).string();
}

// Follows path's links to a file that exists or a new name; refuses every other kind.
Place placeOf(const std::string& path) {
    Place place{path};
    for (int links = 0;; ++links) {
        // lstat looks at the link itself, so each turn of the loop follows one link and place.path
        // ends as the final target.
        if (::lstat(place.path.c_str(), &place.status) == 0) {
            if (!S_ISLNK(place.status.st_mode)) break;
            // links counts those already followed: forty are followed and the next is refused,
            // which also ends a circle of links.
            if (links == maxLinks) unfit(path, place, "cannot be written: " + systemText(ELOOP));
            place.path = linkTarget(place.path, path, place);
            continue;
        }
        // Only a missing name can become a new file. ENOENT also comes when the folder is missing,
        // so the folder is looked at on its own; a link to a name not there yet passes this way
        // too.
        if (errno != ENOENT) unfit(path, place, "cannot be written: " + systemText(errno));
        struct stat folder {};
        if (::stat(place.folder().c_str(), &folder) != 0)
            unfit(path, place, "cannot be written: " + systemText(errno));
        if (!S_ISDIR(folder.st_mode)) unfit(path, place, "cannot be written: " + systemText(ENOTDIR));
        return place;
    }
    place.exists = true;
    const mode_t mode = place.status.st_mode;
    if (S_ISREG(mode)) return place;
    if (S_ISDIR(mode)) unfit(path, place, "is a folder");
    if (S_ISCHR(mode)) unfit(path, place, "is a character device, not a file");
    if (S_ISBLK(mode)) unfit(path, place, "is a block device, not a file");
    if (S_ISFIFO(mode)) unfit(path, place, "is a FIFO, not a file");
    if (S_ISSOCK(mode)) unfit(path, place, "is a socket, not a file");
    unfit(path, place, "is not a regular file");
}

// What tells one file from another: its device and inode while it exists, its
// normalised path while it is a new name.
std::string identityOf(const Place& place) {
    // Two hard links to one file share device and inode, so they count as the same file though
    // their paths differ.
    if (place.exists) return std::to_string(place.status.st_dev) + ":" + std::to_string(place.status.st_ino);
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(place.path, error);
    return error ? fs::absolute(place.path).lexically_normal().string() : canonical.string();
}

// For "r.json" the prefix "r.json.tavo-" has 12 characters, so an entry must have 18, the last six
// all from temporaryLetters: "r.json.tavo-aB3dE9" fits, "r.json.tavo-ab.cde" does not.
bool isOwnTemporary(const std::string& entry, const std::string& name) {
    const std::string prefix = name + std::string(temporaryMark);
    return entry.size() == prefix.size() + temporaryTail && entry.compare(0, prefix.size(), prefix) == 0 &&
           entry.find_first_not_of(temporaryLetters, prefix.size()) == std::string::npos;
}

// The temporary file a write fills, created 0666 less the umask and locked while its
// writer lives, so that only one whose writer died is taken for stale. Unlinked unless
// kept.
class Temporary {
public:
    explicit Temporary(const Place& place) {
        std::random_device seed;
        std::uniform_int_distribution<std::size_t> letter(0, temporaryLetters.size() - 1);
        while (fd_ < 0) {
            path_ = place.path + std::string(temporaryMark);
            for (std::size_t i = 0; i < temporaryTail; ++i) path_ += temporaryLetters[letter(seed)];
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // EEXIST only means that the name is taken, so new letters are drawn; another error
            // leaves fd_ negative and errno for the caller.
            if (fd_ < 0 && errno != EEXIST) return;
            if (fd_ >= 0 && !lockedAndLinked()) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~Temporary() {
        if (fd_ < 0) return;
        // Unlinked before the close gives up the lock, so a cleaner never finds this name
        // unlocked. After keep() the name has been renamed away and there is nothing to remove.
        if (!kept_) ::unlink(path_.c_str());
        ::close(fd_);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Negative, with errno, when none could be made.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    // A cleaner that found the file before its lock may have removed it: made anew then.
    bool lockedAndLinked() const {
        struct stat status {};
        // flock waits for a cleaner that holds the lock; a link count of 0 afterwards means the
        // cleaner has unlinked the file, and content written to it would have no name to rename.
        return ::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &status) == 0 && status.st_nlink > 0;
    }

    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Removes the temporaries of writes of this file whose writers died: named as this
// writer names them, and locked by nobody.
void removeStale(const Place& place) {
    const std::string folder = place.folder();
    const std::string name = place.name();
    DIR* entries = ::opendir(folder.c_str());
    if (!entries) return;
    const int folderFd = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
        if (!isOwnTemporary(entry->d_name, name)) continue;
        // O_NOFOLLOW refuses a link that bears such a name, and O_NONBLOCK keeps a FIFO from
        // holding up the open.
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // A lock that cannot be had at once belongs to a living writer, whose file stays. The name
        // is then looked up again, for it may lead to another file by now; only the very file that
        // was locked is unlinked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
            ::unlinkat(folderFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(entries);
}

bool writeAll(int fd, const std::string& content) {
    // write may take less than it is given: if 4096 of 10000 bytes go out, the next turn starts at
    // byte 4096 with 5904 left.
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is given for the caller's message.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // close may change errno, so the error of fsync is kept across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace

void WholeFile::check(const std::vector<Output>& outputs) {
    std::vector<std::pair<std::string, const Output*>> seen;
    for (const Output& output : outputs) {
        Place place;
        try {
            place = placeOf(output.path);
            // Lives only to the end of the try block, so the proof is removed before the next
            // output is looked at.
            const Temporary proof(place);
            if (proof.fd() < 0) unfit(output.path, place, "cannot be written: " + systemText(errno));
        } catch (const WholeFileError& error) {
            throw WholeFileError(WholeFileError::Kind::Unfit, output.option + " " + error.what());
        }
        const std::string identity = identityOf(place);
        for (const auto& [other, earlier] : seen) {
            if (other == identity)
                throw WholeFileError(WholeFileError::Kind::Unfit, output.option + " " + output.path +
                                                                      ": the same file as " +
                                                                      earlier->option + " " + earlier->path);
        }
        // The pointer leads into the caller's outputs, which stay unchanged during the loop; it
        // lets the message name the earlier option and path.
        seen.emplace_back(identity, &output);
    }
}

std::string WholeFile::target(const std::string& path) { return placeOf(path).path; }

void WholeFile::write(const std::string& path, const std::string& content) {
    const Place place = placeOf(path);
    removeStale(place);
    Temporary temporary(place);
    if (temporary.fd() < 0) failed(path, systemText(errno));
    // The umask has already cut the temporary's mode, so the old file's is set outright; 07777
    // keeps the permission and set-id bits and drops the file type.
    if (place.exists && ::fchmod(temporary.fd(), place.status.st_mode & 07777) != 0)
        failed(path, systemText(errno));
    // Synced before the rename, or a crash could leave the new name on content that never reached
    // the disk.
    if (!writeAll(temporary.fd(), content) || ::fsync(temporary.fd()) != 0) failed(path, systemText(errno));
    // The temporary lies in the target's folder, so the rename replaces the old file in one step
    // and readers see either the old content or the new.
    if (::rename(temporary.path().c_str(), place.path.c_str()) != 0) failed(path, systemText(errno));
    temporary.keep();
    if (!syncFolder(place.folder())) failed(path, "its folder could not be synced: " + systemText(errno));
}
