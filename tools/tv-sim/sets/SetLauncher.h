#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedSet.h"

// What to start: count simulated sets, set K in the folder dir/setK with the panel seed
// firstSeed + K - 1, each simulator given the common options as well.
struct SetPlan {
    std::filesystem::path dir;
    std::string simulator;
    std::vector<std::string> commonOptions;
    unsigned count = 0;
    unsigned firstSeed = 1;
    // Set K's wire faults draw from a seed of its own, derived from this one.
    std::optional<std::uint64_t> wireSeed;
    // Set K's meter has an error of its own, its seed derived from this one.
    std::optional<std::uint64_t> meterBias;
    std::string lineFile;
};

// Starts the planned sets, each a simulator of its own, tells their ports once every
// set has announced them (and writes the line file), passes on what each set prints
// with its name in front, and stops them all on SIGINT or SIGTERM. A set that ends
// before it is told to stop makes the launcher stop the others and fail.
class SetLauncher {
public:
    explicit SetLauncher(SetPlan plan);
    ~SetLauncher();
    SetLauncher(const SetLauncher&) = delete;
    SetLauncher& operator=(const SetLauncher&) = delete;

    // Runs until the sets have ended: 0 when they were told to stop and each exited
    // with 0, 1 otherwise. Throws std::system_error when a set cannot be started.
    int run();

private:
    using Clock = std::chrono::steady_clock;
    enum class Stage { awaitingStationPort, awaitingMeterPort, announced };
    struct Member {
        std::unique_ptr<SimulatedSet> set;
        Stage stage = Stage::awaitingStationPort;
        Clock::time_point meterDeadline;
    };

    void start();
    void take(Member& member, const std::string& line);
    void settleMeterPort(Member& member, std::string port);
    void checkProgress();
    void announce();
    void writeLineFile() const;
    void stopAll();
    void killTheRest();
    void failWith(const std::string& message);
    void takeSignals();
    void waitForEvents();
    bool allEnded() const;
    std::vector<std::string> commandFor(unsigned index) const;
    static std::uint64_t wireSeedOf(std::uint64_t seed, unsigned index);
    static std::uint64_t meterBiasOf(std::uint64_t seed, unsigned index);

    SetPlan plan_;
    std::vector<Member> members_;
    sigset_t childMask_{};
    int signals_ = -1;
    Clock::time_point startDeadline_;
    std::optional<Clock::time_point> stopDeadline_;
    bool announced_ = false;
    bool killed_ = false;
    bool failed_ = false;
};
