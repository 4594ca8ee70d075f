/*
 * Feeds FrameCompletion bytes in pieces, as a serial read loop would, and checks whether it waits
 * for more, has the buffer examined or drops it. Line joins the buffer, the completion and a clock
 * set by hand. After a Wait the next read continues behind the held bytes; after another verdict,
 * or once the gap has expired, it starts again at the first byte. The table covers how frames are
 * split over reads, and the tests after it cover the timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FrameCompletion.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Verdict = FrameCompletion::Verdict;

// The receive buffer as the loop uses it: each read lands after the held bytes.
struct Line {
    unsigned char buffer[350] = {};
    FrameCompletion completion;
    // Moves only when a test moves it, so the gaps are exact and nothing sleeps.
    FrameCompletion::Clock::time_point now{};

    // Puts old bytes in the buffer without telling the completion, which still holds none and must
    // not take them for delivered ones.
    explicit Line(const Bytes& stale = {}) { std::copy(stale.begin(), stale.end(), buffer); }

    // The copy comes first because afterRead changes held(). Only the new bytes are counted in the
    // call: with two held, a read of three lands at index 2 and passes 3, not 5.
    Verdict read(const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), buffer + completion.held());
        return completion.afterRead(buffer, bytes.size(), now);
    }
    Bytes start(std::size_t count) const { return Bytes(buffer, buffer + count); }
};

struct Read {
    Bytes bytes;
    Verdict verdict;
};

struct Case {
    const char* name;
    Bytes stale;  // what earlier reads left in the buffer
    // Must not be empty, as the test looks at the last one's verdict.
    std::vector<Read> reads;
    // Left empty when the last verdict is not Examine, since it is compared only then.
    Bytes judged;  // the buffer's start when the last read is examined
};

// The first byte decides how long a frame is: here one starting with 0x89 has four bytes, 0xA9
// five and 0xE9 seven. The stale cases are the subtle ones. A lone 0x12 over an old 0x89 0xFE 0x01
// 0x77 leaves 0x12 0xFE at the start, which would be examined had both bytes arrived; with one
// delivered it must be dropped.
const std::vector<Case> cases = {
    {"whole frame in one read", {}, {{{0x89, 0xFE, 0x01, 0x77}, Verdict::Examine}}, {0x89, 0xFE, 0x01, 0x77}},
    {"header alone, then the rest",
     {},
     {{{0x89}, Verdict::Wait}, {{0xFE, 0x01, 0x77}, Verdict::Examine}},
     {0x89, 0xFE, 0x01, 0x77}},
    {"header and marker, then the rest",
     {},
     {{{0xA9, 0xFE}, Verdict::Wait}, {{0x0B, 0x07, 0x50}, Verdict::Examine}},
     {0xA9, 0xFE, 0x0B, 0x07, 0x50}},
    {"seven-byte frame one byte per read",
     {},
     {{{0xE9}, Verdict::Wait},
      {{0xFE}, Verdict::Wait},
      {{0x01}, Verdict::Wait},
      {{0x02}, Verdict::Wait},
      {{0x03}, Verdict::Wait},
      {{0x04}, Verdict::Wait},
      {{0x19}, Verdict::Examine}},
     {0xE9, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x19}},
    {"the read that completes a frame brings more than it needs",
     {},
     {{{0xC9, 0xFE, 0x03}, Verdict::Wait}, {{0x01, 0x02, 0x6B, 0x89, 0xFE}, Verdict::Examine}},
     {0xC9, 0xFE, 0x03, 0x01, 0x02, 0x6B, 0x89, 0xFE}},
    {"frame longer than announced in one read",
     {},
     {{{0x89, 0xFE, 0x01, 0x77, 0x55}, Verdict::Examine}},
     {0x89, 0xFE, 0x01, 0x77, 0x55}},
    {"lone byte that is no header, stale marker behind it",
     {0x89, 0xFE, 0x01, 0x77},
     {{{0x12}, Verdict::Drop}},
     {}},
    {"two bytes without a header are judged", {}, {{{0x12, 0xFE}, Verdict::Examine}}, {0x12, 0xFE}},
    {"header with a wrong marker in one read", {}, {{{0xA9, 0x00}, Verdict::Examine}}, {0xA9, 0x00}},
    {"header, then a wrong marker",
     {0x00, 0xFE, 0x0B},
     {{{0xA9}, Verdict::Wait}, {{0x00}, Verdict::Examine}},
     {0xA9, 0x00, 0x0B}},
    {"lone header waits even with a stale frame behind it",
     {0x89, 0xFE, 0x01, 0x77},
     {{{0x89}, Verdict::Wait}},
     {}},
    {"header and marker of a long frame wait", {}, {{{0xE9, 0xFE, 0x0A, 0x00}, Verdict::Wait}}, {}},
};

TEST(ConsoleFrameCompletion, JudgesOnlyDeliveredBytes) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new line for each case, so held bytes and stale content do not carry over.
        Line line(c.stale);
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(line.read(c.reads[i].bytes), c.reads[i].verdict);
        }
        if (c.reads.back().verdict == Verdict::Examine) {
            // Compares from the first byte, so it also shows that split reads were joined without
            // a hole or an overlap.
            EXPECT_EQ(line.start(c.judged.size()), c.judged);
        }
        if (c.reads.back().verdict != Verdict::Wait) {
            EXPECT_EQ(line.completion.held(), 0u) << "the next read must start at the buffer's first byte";
        }
    }
}

TEST(ConsoleFrameCompletion, NextReadGoesAfterHeldBytes) {
    Line line;
    ASSERT_EQ(line.read({0xC9, 0xFE}), Verdict::Wait);
    EXPECT_EQ(line.completion.held(), 2u);
    // The held bytes reduce the space for the next read: 350 less 2 leaves 348.
    EXPECT_EQ(line.completion.room(sizeof line.buffer), sizeof line.buffer - 2);
}

TEST(ConsoleFrameCompletion, HeldStartExpiresAfterTheGapOnce) {
    Line line;
    ASSERT_EQ(line.read({0x89}), Verdict::Wait);
    EXPECT_FALSE(line.completion.expire(line.now + 19ms));
    // The limit is inclusive: 19 ms still waits, 20 ms expires.
    EXPECT_TRUE(line.completion.expire(line.now + 20ms));
    EXPECT_FALSE(line.completion.expire(line.now + 40ms)) << "an expired start is answered once";
    EXPECT_EQ(line.completion.held(), 0u);
}

TEST(ConsoleFrameCompletion, GapCountsFromTheLatestRead) {
    Line line;
    ASSERT_EQ(line.read({0xE9}), Verdict::Wait);
    line.now += 15ms;
    ASSERT_EQ(line.read({0xFE}), Verdict::Wait);
    // Already 30 ms after the first byte but only 15 after the second, so the start is still held;
    // it expires at 35 ms.
    EXPECT_FALSE(line.completion.expire(line.now + 15ms));
    EXPECT_TRUE(line.completion.expire(line.now + 20ms));
}

TEST(ConsoleFrameCompletion, NothingExpiresWithoutAHeldStart) {
    Line line;
    EXPECT_FALSE(line.completion.expire(line.now + 1h));
    ASSERT_EQ(line.read({0x89, 0xFE, 0x01, 0x77}), Verdict::Examine);
    // A frame handed over for examination leaves nothing held, so no later time can expire it.
    EXPECT_FALSE(line.completion.expire(line.now + 1h));
}

TEST(ConsoleFrameCompletion, ReadAfterAnExpiredStartBeginsAtTheFirstByte) {
    Line line;
    ASSERT_EQ(line.read({0xA9, 0xFE}), Verdict::Wait);
    ASSERT_TRUE(line.completion.expire(line.now + 20ms));
    // Had the expired two bytes still been held, this frame would land at index 2 behind them.
    EXPECT_EQ(line.read({0x89, 0xFE, 0x01, 0x77}), Verdict::Examine);
    EXPECT_EQ(line.start(4), (Bytes{0x89, 0xFE, 0x01, 0x77}));
}

}  // namespace
