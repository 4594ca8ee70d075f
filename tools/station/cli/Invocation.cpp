/*
 * Carries out what the runners share: building secrets and session settings from the global
 * options, choosing where text for people goes, and turning bad input into thrown usage errors.
 */
#include "Invocation.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "StationError.h"

void Invocation::usage(const std::string& message) { throw StationError(ExitStatus::Usage, message); }

StationSecrets Invocation::secrets() const {
    StationSecrets secrets = StationSecrets::fromBuild();
    // Each file is loaded onto the build's secrets, and only when its option was given.
    if (!options.keyFile.empty()) secrets.loadKeyFile(options.keyFile, err);
    if (!options.unlockFile.empty()) secrets.loadUnlockFile(options.unlockFile, err);
    return secrets;
}

Station::Options Invocation::session() const {
    return {std::chrono::milliseconds(options.timeoutMs), options.verbose};
}

std::ostream& Invocation::people() const { return log ? nowhere() : out; }

std::ostream& Invocation::nowhere() {
    // A stream without a buffer discards what is written; being static, it can be returned by
    // reference.
    static std::ostream stream(nullptr);
    return stream;
}

void Invocation::recordEnding(ExitStatus status, const std::string& problem) const {
    if (log) log->write(setName(), "result", JsonLog::ending(status, problem));
}

Recipe Invocation::recipe(const std::string& path) {
    try {
        return Recipe::load(path);
    } catch (const RecipeError& error) {
        usage(std::string("recipe ") + error.what());
    }
}

void Invocation::proveWritable(const std::string& option, const std::string& path, std::string pattern) {
    // mkstemp writes the real name over the X's, so the pattern is a copy and unlink gets that
    // name.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) usage(option + " " + path + ": cannot be written: " + std::strerror(errno));
    ::close(fd);
    ::unlink(pattern.c_str());
}
