#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tavotest {

using namespace std::chrono_literals;

// A pseudo-terminal of a set size for a program's live output, and a model of the screen
// that output draws: what each row shows, how often the screen scrolled and whether a
// line ran past the last column. Understands what a status board writes: text, "\r",
// "\n" (the terminal's own output processing adds the carriage return), and the cursor-up
// ("ESC [ N A"), erase-line ("ESC [ 2 K") and erase-below ("ESC [ J") sequences.
class TerminalCapture {
public:
    TerminalCapture(unsigned rows, unsigned columns);
    ~TerminalCapture();
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    // Writes to the terminal, one write a flush.
    std::ostream& out() { return *out_; }
    // The terminal's own end, whose size a program asks.
    int terminal() const { return slave_; }

    // Resizes the terminal and the screen, as a terminal window does: made shorter, it
    // keeps the cursor's row and lets the rows above go.
    void resize(unsigned rows, unsigned columns);

    // Waits until count "ESC [ J" (the end of a board's redraw) have come in all, and
    // the screen shows them; false when they did not come within the limit.
    bool waitForDraws(std::size_t count, std::chrono::milliseconds limit = 5s);
    // Waits until the writer's end is closed, and models everything that came.
    void finish();

    // The rows of the screen, without trailing blanks.
    std::vector<std::string> screen() const;
    unsigned rows() const;
    // How often the output scrolled the screen, and whether any character fell past the
    // last column.
    unsigned scrolls() const;
    bool wrapped() const;
    // Everything that came.
    std::string output() const;

private:
    void collect();
    void model(char byte);
    void newLine();

    int master_ = -1;
    int slave_ = -1;
    std::unique_ptr<std::streambuf> buffer_;
    std::unique_ptr<std::ostream> out_;

    mutable std::mutex mutex_;
    std::condition_variable came_;
    std::string output_;
    std::size_t draws_ = 0;
    bool ended_ = false;
    std::vector<std::vector<std::string>> cells_;
    unsigned columns_ = 0;
    unsigned row_ = 0;
    unsigned column_ = 0;
    unsigned scrolls_ = 0;
    bool wrapped_ = false;
    std::string escape_;  // an escape sequence not complete yet
    std::thread reader_;
};

}  // namespace tavotest
