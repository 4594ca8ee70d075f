/*
 * Models a small terminal screen on the master end of a pseudo terminal, so a test can ask what
 * written output would look like. Text put into the stream is held until a flush, passes through
 * the slave end, and is read back by a thread that applies it byte by byte to a grid of cells. One
 * mutex guards the grid, the cursor and the counters between that thread and the callers. Closing
 * the slave end is what lets the thread finish.
 */
#include "TerminalCapture.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <streambuf>

namespace tavotest {

namespace {

// Holds what is written until a flush, then writes it in one go.
class FlushedWrites : public std::streambuf {
public:
    explicit FlushedWrites(int fd) : fd_(fd) {}

protected:
    // The buffer sets up no put area, so single characters arrive here and are only collected; the
    // descriptor is not touched before sync().
    int_type overflow(int_type character) override {
        if (character != traits_type::eof()) pending_ += traits_type::to_char_type(character);
        return traits_type::not_eof(character);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        std::size_t done = 0;
        while (done < pending_.size()) {
            // A write may accept only part of the text, so the loop goes on from done until all of
            // it is out.
            const ssize_t written = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return -1;
            done += static_cast<std::size_t>(written);
        }
        pending_.clear();
        return 0;
    }

private:
    int fd_;
    std::string pending_;
};

}  // namespace

TerminalCapture::TerminalCapture(unsigned rows, unsigned columns) : columns_(columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    cells_.assign(rows, {});
    buffer_ = std::make_unique<FlushedWrites>(slave_);
    out_ = std::make_unique<std::ostream>(buffer_.get());
    // Started last, because collect() uses the descriptor and the cells set up above.
    reader_ = std::thread([this] { collect(); });
}

TerminalCapture::~TerminalCapture() {
    // finish() leaves -1 here, which avoids a second close. The close has to come before the join,
    // since the reader waits without a time limit until the slave end is gone.
    if (slave_ >= 0) ::close(slave_);
    reader_.join();
    ::close(master_);
}

void TerminalCapture::collect() {
    for (;;) {
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
        char chunk[4096];
        const ssize_t count = ::read(master_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        // Taken only after the read, so callers are not locked out while the thread waits for
        // output.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (count <= 0) {
            // EIO once the terminal's end is closed and all it wrote is read.
            ended_ = true;
            came_.notify_all();
            return;
        }
        for (ssize_t i = 0; i < count; ++i) model(chunk[i]);
        came_.notify_all();
    }
}

void TerminalCapture::resize(unsigned rows, unsigned columns) {
    const std::lock_guard<std::mutex> lock(mutex_);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("TIOCSWINSZ");
    // Keeps the cursor's row on the screen by dropping rows from the top. With row_ at 9 and 6
    // rows left, 9 - 6 + 1 = 4 rows go and the cursor lands on row 5.
    if (row_ >= rows) {
        cells_.erase(cells_.begin(), cells_.begin() + (row_ - rows + 1));
        row_ = rows - 1;
    }
    cells_.resize(rows);
    columns_ = columns;
    column_ = std::min(column_, columns - 1);
}

// The count is a total since the start, not since the last call. The end of output also ends the
// wait, so draws_ is tested again and too few draws give false.
bool TerminalCapture::waitForDraws(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return came_.wait_for(lock, limit, [&] { return draws_ >= count || ended_; }) && draws_ >= count;
}

// Returns once the reader has applied everything written, so the screen is final. Flush the stream
// first, as text still held in its buffer is not sent from here.
void TerminalCapture::finish() {
    ::close(slave_);
    slave_ = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    came_.wait(lock, [&] { return ended_; });
}

void TerminalCapture::newLine() {
    column_ = 0;
    // Below the last row the screen scrolls: the top row is dropped, an empty one is added, and
    // the cursor stays on the last row.
    if (++row_ < cells_.size()) return;
    cells_.erase(cells_.begin());
    cells_.emplace_back();
    row_ = static_cast<unsigned>(cells_.size()) - 1;
    ++scrolls_;
}

void TerminalCapture::model(char byte) {
    output_ += byte;
    // A sequence is collected in a member, so one that is split between two reads is still
    // understood.
    if (!escape_.empty() || byte == '\x1b') {
        escape_ += byte;
        // The shortest complete sequence is escape, bracket and letter. For escape, "[2K" the size
        // is 4, so the argument is the one character at index 2, "2".
        if (escape_.size() < 3 || !std::isalpha(static_cast<unsigned char>(byte))) return;
        const std::string argument = escape_.substr(2, escape_.size() - 3);
        std::vector<std::string>& line = cells_[row_];
        if (byte == 'A') {
            const unsigned up = argument.empty() ? 1 : static_cast<unsigned>(std::stoul(argument));
            // Stops at the top row: moving up 5 from row 2 gives 0.
            row_ = up > row_ ? 0 : row_ - up;
        } else if (byte == 'K' && argument == "2") {
            line.clear();
        } else if (byte == 'J') {
            // Clears from the cursor to the end of the screen. Each such clear counts as one draw,
            // which is what waitForDraws() waits for.
            if (line.size() > column_) line.resize(column_);
            for (std::size_t below = row_ + 1; below < cells_.size(); ++below) cells_[below].clear();
            ++draws_;
        }
        escape_.clear();
        return;
    }
    if (byte == '\r') {
        column_ = 0;
    } else if (byte == '\n') {
        newLine();
    } else if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80) {
        // The rest of a UTF-8 character, in the cell its first byte took.
        if (column_ > 0 && column_ <= cells_[row_].size()) cells_[row_][column_ - 1] += byte;
    } else {
        // Wraps only when a further character arrives, so a line that exactly fills the width does
        // not set wrapped_.
        if (column_ >= columns_) {
            wrapped_ = true;
            newLine();
        }
        std::vector<std::string>& line = cells_[row_];
        // Fills any gap left of the cursor with spaces, so that the character lands in its own
        // column.
        if (line.size() <= column_) line.resize(column_ + 1, " ");
        line[column_++] = std::string(1, byte);
    }
}

std::vector<std::string> TerminalCapture::screen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> rows;
    for (const auto& line : cells_) {
        std::string text;
        for (const std::string& cell : line) text += cell;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        rows.push_back(text);
    }
    return rows;
}

unsigned TerminalCapture::rows() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned>(cells_.size());
}

unsigned TerminalCapture::scrolls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return scrolls_;
}

bool TerminalCapture::wrapped() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return wrapped_;
}

std::string TerminalCapture::output() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

}  // namespace tavotest
