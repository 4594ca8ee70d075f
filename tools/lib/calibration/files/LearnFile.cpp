/*
 * Keeps what was learnt for each recipe, under the recipe's digest, in one JSON file that several
 * stations may share. A change reads the whole file, alters it in memory and writes it back, with
 * a ChangeLock held throughout; read takes no lock and relies on the file being written whole.
 * Errors come as LearnFileError of two kinds: Foreign when what stands at the path cannot be used
 * as a learn file, Failed when locking or writing went wrong.
 */
#include "LearnFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "WholeFile.h"

using nlohmann::json;

namespace {

constexpr const char* format = "tavo-station learning";
constexpr int version = 1;

// Reads errno, so it has to be called before another system call can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The file's own path: the final target of the links it is, so that stations that
// reach one file through different links share its lock.
std::string targetOf(const std::string& path) {
    try {
        return WholeFile::target(path);
    } catch (const WholeFileError& error) {
        throw LearnFileError(LearnFileError::Kind::Foreign, error.what());
    }
}

// The exclusive lock of the file's changes, held while it lives.
class ChangeLock {
public:
    // The lock is taken on a file of its own beside the target, created when it does not exist and
    // left there afterwards.
    explicit ChangeLock(const std::string& path) : lock_(targetOf(path) + ".lock") {
        fd_ = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw LearnFileError(LearnFileError::Kind::Failed, systemError(lock_ + ": cannot be opened"));
        // flock waits until another holder lets go; a signal can interrupt that wait, which is no
        // failure, so it is tried again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // The text is made before the close, which may itself change errno. The close is
            // needed here because the destructor does not run for an object whose constructor
            // throws.
            const std::string problem = systemError(lock_ + ": cannot be locked");
            ::close(fd_);
            throw LearnFileError(LearnFileError::Kind::Failed, problem);
        }
    }
    // A copy would close the same descriptor a second time and release the lock while the other
    // object still counted on it.
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    ~ChangeLock() { ::close(fd_); }  // closing releases the lock

private:
    std::string lock_;
    int fd_ = -1;
};

}  // namespace

json LearnFile::setJson(const PanelLearning::Set& set) {
    json temperatures = json::array();
    for (const PanelLearning::Temperature& t : set.temperatures) {
        json temperature{{"choice", t.choice}, {"words", t.words}};
        // miss is written only when the temperature has one, and setOf accepts an entry without
        // it.
        if (t.miss) temperature["miss"] = *t.miss;
        temperatures.push_back(std::move(temperature));
    }
    return {{"gamma", set.shape.gamma},
            {"black", {set.shape.black.X, set.shape.black.Y, set.shape.black.Z}},
            {"temperatures", std::move(temperatures)}};
}

// The reverse of setJson. A key that is absent, a value of the wrong type or fewer than three
// figures makes the JSON library throw, and readAll turns that, like the range error below, into a
// Foreign error.
PanelLearning::Set LearnFile::setOf(const json& value) {
    PanelLearning::Set set;
    set.shape.gamma = value.at("gamma").get<std::array<double, 3>>();
    const auto black = value.at("black").get<std::array<double, 3>>();
    set.shape.black = {black[0], black[1], black[2]};
    for (const json& t : value.at("temperatures")) {
        PanelLearning::Temperature temperature;
        temperature.choice = t.at("choice").get<unsigned>();
        temperature.words = t.at("words").get<whitebalance::Words>();
        if (t.contains("miss")) temperature.miss = t.at("miss").get<PanelLearning::Miss>();
        for (std::uint16_t word : temperature.words) {
            if (word < whitebalance::lowestWord || word > whitebalance::highestWord)
                throw std::invalid_argument("a word outside the set's range");
        }
        set.temperatures.push_back(temperature);
    }
    return set;
}

LearnFile::LearnFile(std::string path, std::size_t keep) : path_(std::move(path)), keep_(keep) {}

std::map<std::string, PanelLearning> LearnFile::readAll() const {
    std::map<std::string, PanelLearning> recipes;
    std::error_code failed;
    const auto status = std::filesystem::status(path_, failed);
    // No file yet means nothing learnt: the first teach starts from an empty map and creates it.
    if (status.type() == std::filesystem::file_type::not_found) return recipes;
    if (status.type() != std::filesystem::file_type::regular)
        throw LearnFileError(LearnFileError::Kind::Foreign, path_ + ": not a regular file");
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) throw LearnFileError(LearnFileError::Kind::Foreign, systemError(path_ + ": cannot be read"));
    const std::string problem = path_ + ": not a learn file of tavo-station: ";
    json root;
    try {
        root = json::parse(text.str());
    } catch (const json::exception& error) {
        throw LearnFileError(LearnFileError::Kind::Foreign,
                             problem + "not valid JSON (" + error.what() + ")");
    }
    // is_object comes first because value() throws on anything but an object.
    if (!root.is_object() || root.value("format", "") != format)
        throw LearnFileError(LearnFileError::Kind::Foreign, problem + R"(no "format": ")" + format + "\"");
    if (root.value("version", 0) != version)
        throw LearnFileError(
            LearnFileError::Kind::Foreign,
            problem + "version " + root.value("version", json()).dump() + ", not " + std::to_string(version));
    try {
        for (const auto& [digest, sets] : root.at("recipes").items()) {
            // Sets are stored oldest first and taught in that order, so with keep_ at 200 a file
            // of 250 sets yields the latest 200, and the next write stores only those.
            PanelLearning& learning = recipes.emplace(digest, PanelLearning(keep_)).first->second;
            for (const json& set : sets) learning.teach(setOf(set));
        }
    } catch (const std::exception& error) {
        throw LearnFileError(LearnFileError::Kind::Foreign,
                             problem + "a set of another shape (" + error.what() + ")");
    }
    return recipes;
}

PanelLearning LearnFile::read(const std::string& digest) const {
    std::map<std::string, PanelLearning> recipes = readAll();
    const auto found = recipes.find(digest);
    // A digest the file does not know gives an empty learning with the same limit, not an error.
    return found == recipes.end() ? PanelLearning(keep_) : std::move(found->second);
}

void LearnFile::teach(const std::string& digest, const std::vector<PanelLearning::Set>& sets) const {
    // The lock must come before the read. If two stations read the same state and then both wrote,
    // the second write would drop the sets the first had added.
    const ChangeLock lock(path_);
    std::map<std::string, PanelLearning> recipes = readAll();
    // emplace leaves an entry that exists as it is, so new sets join those already learnt for the
    // digest.
    PanelLearning& learning = recipes.emplace(digest, PanelLearning(keep_)).first->second;
    for (const PanelLearning::Set& set : sets) learning.teach(set);
    write(recipes);
}

void LearnFile::reset() const {
    const ChangeLock lock(path_);
    // A file that is not a learn file is not overwritten.
    readAll();
    // This forgets every recipe, not just one, and leaves a valid file with an empty "recipes"
    // object.
    write({});
}

// Replaces the whole file, so recipes must hold everything that is to be kept, and the caller must
// hold the ChangeLock.
void LearnFile::write(const std::map<std::string, PanelLearning>& recipes) const {
    json root{{"format", format}, {"version", version}, {"recipes", json::object()}};
    for (const auto& [digest, learning] : recipes) {
        json sets = json::array();
        for (const PanelLearning::Set& set : learning.sets()) sets.push_back(setJson(set));
        root["recipes"][digest] = std::move(sets);
    }
    try {
        WholeFile::write(path_, root.dump(1) + "\n");
    } catch (const WholeFileError& error) {
        // Unfit is reported as Foreign, as in targetOf; any other trouble in writing is Failed.
        const bool unfit = error.kind() == WholeFileError::Kind::Unfit;
        throw LearnFileError(unfit ? LearnFileError::Kind::Foreign : LearnFileError::Kind::Failed,
                             error.what());
    }
}
