#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace tavobench {

// The floors that any console on this machine meets: a minimal receive loop on the
// same kind of line, waiting in the same 10 ms slices of select, that answers every
// read with a fixed reply and stops on a flag. The reply goes out in one write on the
// loop's own descriptor (the echo loop), or piece by piece the way the console writes
// its reply pieces, each opening the device, writing and closing it again (the floor
// loop of a console of that design).
class EchoLoop {
public:
    enum class Writes { OneWrite, PieceByPiece };

    // Written once the loop waits for input, as the console announces its loop.
    static constexpr std::string_view startLine = "echo loop start\n";

    // A loop that answers nothing, for an idle line.
    explicit EchoLoop(std::string devicePath);
    EchoLoop(std::string devicePath, std::vector<std::string> replyPieces, Writes writes);

    // Runs until requestStop; returns at once when the device cannot be opened. Like
    // the console, it clears its stop flag on entry, so it can be run again.
    void run();
    void requestStop() { stop_.store(true); }

private:
    void answer(int fd) const;

    std::string devicePath_;
    std::vector<std::string> replyPieces_;
    Writes writes_ = Writes::OneWrite;
    std::atomic<bool> stop_{false};
};

}  // namespace tavobench
