/*
 * Simulates the boot environment manager with variables held in memory and written to a text file
 * only by SaveEnv(). One mutex guards the whole state, since the host's calls and the test's
 * setters and getters may come from different threads. It is not recursive, so no function here
 * calls another that locks while holding it. The journal entry of a changing call is written after
 * the mutex is released.
 */
#include "hostsim/EnvSim.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "TavoBuildConfig.h"
#include "host/IEnvManager.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

struct EnvState {
    bool present = true;
    int prepareResult = 1;
    std::string file = std::string(TAVO_FS_ROOT) + "/env/bootenv.txt";
    std::map<std::string, std::string> variables;
    // Signed, so an UnBlock() without its Block() shows as -1 instead of wrapping to a huge
    // number.
    int blockDepth = 0;
};

std::mutex& envMutex() {
    static std::mutex mutex;
    return mutex;
}

EnvState& env() {
    static EnvState state;
    return state;
}

// Forgets the variables and goes back to the default file path, but leaves a file already saved on
// disk.
void resetEnv() {
    const std::lock_guard<std::mutex> lock(envMutex());
    env() = EnvState{};
}

const ResetHook reset(resetEnv);

class EnvManagerSim : public IEnvManager {
public:
    int PrepareEnv() override {
        // Nothing changes here, so the entry can come before the lock.
        Journal::call("PrepareEnv");
        const std::lock_guard<std::mutex> lock(envMutex());
        return env().prepareResult;
    }

    // A call that changes the state is journalled once the change is made, so that a
    // test that sees the entry from another thread also sees its effect.
    void Block() override {
        {
            const std::lock_guard<std::mutex> lock(envMutex());
            ++env().blockDepth;
        }
        Journal::call("Block");
    }

    void UnBlock() override {
        {
            const std::lock_guard<std::mutex> lock(envMutex());
            --env().blockDepth;
        }
        Journal::call("UnBlock");
    }

    int SetEnvValue(const char* name, const char* value) override {
        {
            const std::lock_guard<std::mutex> lock(envMutex());
            // A second value for the same name replaces the first. Both pointers must be non-null,
            // as they are turned into strings.
            env().variables[name] = value;
        }
        Journal::call("SetEnvValue", name, value);
        return 1;
    }

    int SaveEnv() override {
        const int saved = save();
        Journal::call("SaveEnv");
        return saved;
    }

private:
    static int save() {
        // Held through the whole write, so the file shows the variables of one moment.
        const std::lock_guard<std::mutex> lock(envMutex());
        const std::filesystem::path file = env().file;
        // A folder that cannot be made needs no handling of its own: the open below then fails and
        // the result is 0.
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        // Truncating drops names saved earlier but no longer set. The map writes them sorted by
        // name, one name=value per line.
        std::ofstream out(file, std::ios::trunc);
        for (const auto& [name, value] : env().variables) out << name << '=' << value << '\n';
        return out.flush() ? 1 : 0;
    }
};

}  // namespace

void setEnvManagerPresent(bool present) {
    const std::lock_guard<std::mutex> lock(envMutex());
    env().present = present;
}

void setPrepareEnvResult(int result) {
    const std::lock_guard<std::mutex> lock(envMutex());
    env().prepareResult = result;
}

void setEnvFile(const std::string& path) {
    const std::lock_guard<std::mutex> lock(envMutex());
    env().file = path;
}

std::string envFile() {
    const std::lock_guard<std::mutex> lock(envMutex());
    return env().file;
}

std::map<std::string, std::string> envVariables() {
    const std::lock_guard<std::mutex> lock(envMutex());
    return env().variables;
}

int envBlockDepth() {
    const std::lock_guard<std::mutex> lock(envMutex());
    return env().blockDepth;
}

}  // namespace hostsim

IEnvManager::~IEnvManager() = default;

// Gives null while the manager is set as absent, so the caller has to check the pointer; the
// object itself exists either way.
IEnvManager* IEnvManager::Instance() {
    static hostsim::EnvManagerSim manager;
    const std::lock_guard<std::mutex> lock(hostsim::envMutex());
    return hostsim::env().present ? &manager : nullptr;
}
