#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace toolstest {

// A meter socket in front of a simulator's that answers as the simulator does, except
// that it holds every "read" until the test releases it: a set that must still be
// calibrating when the test looks is kept so by the test, not by a slow meter. Serves
// one station at a time; other requests pass at once.
class HeldMeter {
public:
    // Listens at path for the station, which it joins to the simulator's meter at
    // simulatorPath. Throws std::runtime_error when either cannot be reached.
    HeldMeter(const std::string& path, std::string simulatorPath);
    ~HeldMeter();
    HeldMeter(const HeldMeter&) = delete;
    HeldMeter& operator=(const HeldMeter&) = delete;

    const std::string& path() const { return path_; }
    // Lets the held reads go, and every read after them; hold() holds the next again.
    void release();
    void hold();

private:
    void serve();
    void relay(int station);
    void awaitRelease();

    std::string path_;
    std::string simulatorPath_;
    int listener_ = -1;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = true;
    bool closing_ = false;
    std::atomic<int> station_ = -1;
    std::thread thread_;
};

}  // namespace toolstest
