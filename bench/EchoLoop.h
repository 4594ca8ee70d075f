#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace tavobench {

// The floor that any console on this machine meets: a minimal receive loop on the
// same kind of line, waiting in the same 10 ms slices of select, that answers every
// read with one write of a fixed reply and stops on a flag.
class EchoLoop {
public:
    // Written once the loop waits for input, as the console announces its loop.
    static constexpr std::string_view startLine = "echo loop start\n";

    EchoLoop(std::string devicePath, std::string reply);

    // Runs until requestStop; returns at once when the device cannot be opened. Like
    // the console, it clears its stop flag on entry, so it can be run again.
    void run();
    void requestStop() { stop_.store(true); }

private:
    std::string devicePath_;
    std::string reply_;
    std::atomic<bool> stop_{false};
};

}  // namespace tavobench
