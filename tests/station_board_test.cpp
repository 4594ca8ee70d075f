// The line's status board on a pseudo-terminal of a set size. The trial's case: 16 sets
// on an 80×10 terminal scrolled at every redraw and sets 8 to 16 never settled. The board
// now never holds more lines than the terminal has rows, cuts each to its width, shows
// the sets that need attention first, and honours a resize; each set's line names the
// colour temperature that failed, and counts the loop's readings and the copy checks
// apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "FailureKind.h"
#include "LineBoard.h"
#include "Recipe.h"
#include "TerminalCapture.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

const Recipe recipe = Recipe::parse(R"({"reference_source": 3, "copy_to_sources": [0, 1],
  "pattern_levels": {"gain": 80, "offset": 20}, "max_reads": 12, "colour_temperatures": [
  {"choice": 0, "target": {"kelvin": 9300}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}},
  {"choice": 1, "target": {"kelvin": 6500}, "tolerance_duv": {"gain": 0.001, "offset": 0.002}}]})");

CalibrationReading readingOf(unsigned choice, double duv, bool copyCheck = false) {
    CalibrationReading reading;
    reading.choice = choice;
    reading.copyCheck = copyCheck;
    reading.levelPercent = 80;
    reading.duv = duv;
    return reading;
}

SetCalibration::Ending failedWith(const std::string& failure) {
    SetCalibration::Ending ending;
    ending.result.failure = failure;
    return ending;
}

// A board on the capture's terminal, followed on a thread of its own, as a line run's
// own thread follows it.
class Board {
public:
    Board(tavotest::TerminalCapture& terminal, std::size_t sets)
        : terminal_(terminal),
          board_(terminal.out(), names(sets), recipe, true, terminal.terminal()),
          follower_([this] { board_.follow([] {}); }) {}
    ~Board() {
        if (follower_.joinable()) follower_.join();
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    LineBoard& board() { return board_; }

    // Each change makes one redraw once the last one is on the screen: the board is
    // then still until the next change or a resize.
    void change(const std::function<void(LineBoard&)>& what) {
        what(board_);
        ASSERT_TRUE(terminal_.waitForDraws(++draws_)) << terminal_.output();
    }
    void resize(unsigned rows, unsigned columns) {
        terminal_.resize(rows, columns);
        ASSERT_TRUE(terminal_.waitForDraws(++draws_)) << "no redraw after the resize";
    }
    // The first drawing, before any change.
    void started() { ASSERT_TRUE(terminal_.waitForDraws(draws_)) << terminal_.output(); }
    void join() { follower_.join(); }

private:
    static std::vector<std::string> names(std::size_t count) {
        std::vector<std::string> all;
        for (std::size_t i = 1; i <= count; ++i) all.push_back("A" + std::to_string(i));
        return all;
    }

    tavotest::TerminalCapture& terminal_;
    LineBoard board_;
    std::size_t draws_ = 1;
    std::thread follower_;
};

// Each row's first word: the set it shows, or the summary's count.
std::vector<std::string> firstWords(const std::vector<std::string>& screen) {
    std::vector<std::string> words;
    for (const std::string& row : screen) words.push_back(row.substr(0, row.find(' ')));
    return words;
}

TEST(LineBoardTerminal, SixteenSetsOnTenRowsFitWithTheSetsThatNeedAttentionFirstAndFollowAResize) {
    tavotest::TerminalCapture terminal(10, 80);
    Board line(terminal, 16);
    line.started();
    const std::string longFailure = "/dev/ttyUSB11: cannot open: " + std::string(200, 'x');
    line.change([&](LineBoard& board) { board.finished(11, failedWith(longFailure), ""); });
    line.change([](LineBoard& board) { board.finished(14, failedWith("unlock: no reply"), ""); });
    for (const std::size_t set : {2, 8, 15})
        line.change([&](LineBoard& board) { board.reading(set, readingOf(0, 0.01)); });

    std::vector<std::string> screen = terminal.screen();
    EXPECT_EQ(screen[0], "16 sets: 2 failed, 3 calibrating, 11 waiting, 0 passed; 7 not shown");
    EXPECT_EQ(firstWords(screen),
              (std::vector<std::string>{"16", "A12", "A15", "A3", "A9", "A16", "A1", "A2", "A4", "A5"}));
    EXPECT_EQ(screen[1].size(), 79u) << "the long failure is cut to the width: " << screen[1];
    EXPECT_EQ(terminal.scrolls(), 0u) << terminal.output();

    // Shorter and narrower: the next redraw fits it, without a change of any set.
    line.resize(5, 40);
    screen = terminal.screen();
    ASSERT_EQ(screen.size(), 5u);
    EXPECT_EQ(firstWords(screen), (std::vector<std::string>{"16", "A12", "A15", "A3", "A9"}));
    for (const std::string& row : screen) EXPECT_LE(row.size(), 39u) << row;

    // Taller again: every set fits, in the line file's order, without the summary.
    line.resize(20, 80);
    screen = terminal.screen();
    EXPECT_EQ(screen[0].substr(0, 3), "A1 ");
    EXPECT_THAT(screen[15], StartsWith("A16 "));
    EXPECT_EQ(screen[16], "");

    for (std::size_t set = 0; set < 16; ++set) line.board().finished(set, failedWith("stopped"), "");
    line.join();
    terminal.finish();
    EXPECT_FALSE(terminal.wrapped()) << terminal.output();
    EXPECT_THAT(terminal.output(), testing::EndsWith("\r\n"));
}

TEST(LineBoardTerminal, AFailedSetShowsTheColourTemperatureThatFailedAndCountsTheCopyChecksApart) {
    tavotest::TerminalCapture terminal(10, 100);
    Board line(terminal, 1);
    line.started();
    for (int i = 0; i < 3; ++i) line.change([](LineBoard& board) { board.reading(0, readingOf(0, 0.0123)); });
    for (int i = 0; i < 4; ++i) line.change([](LineBoard& board) { board.reading(0, readingOf(1, 0.0004)); });
    EXPECT_THAT(terminal.screen()[0], HasSubstr("6500 K             reads   4/12  copies 0  Δu′v′ 0.0004"));

    for (int i = 0; i < 2; ++i)
        line.change([](LineBoard& board) { board.reading(0, readingOf(1, 0.0006, true)); });
    EXPECT_THAT(terminal.screen()[0], HasSubstr("6500 K             reads   4/12  copies 2  Δu′v′ 0.0006"));

    SetCalibration::Ending ending;
    TemperatureResult cold;
    cold.choice = 0;
    cold.targetText = "9300 K";
    cold.reason = "not within tolerance after 3 readings";
    cold.reads = 3;
    cold.path = {readingOf(0, 0.02), readingOf(0, 0.0123)};
    TemperatureResult warm;
    warm.choice = 1;
    warm.targetText = "6500 K";
    warm.passed = true;
    warm.reads = 4;
    ending.result.temperatures = {cold, warm};
    line.board().finished(0, ending, "");
    line.join();
    terminal.finish();
    EXPECT_THAT(
        terminal.screen()[0],
        HasSubstr(
            "9300 K             reads   3/12  copies 2  Δu′v′ 0.0123  fail: colour-temp 0: not within"));
}

// A run that ended early (here the meter) shows the colour temperature it left
// incomplete, with that one's readings, beside the run's failure.
TEST(LineBoardTerminal, ARunEndedEarlyShowsTheColourTemperatureItLeftIncomplete) {
    tavotest::TerminalCapture terminal(10, 140);
    Board line(terminal, 1);
    line.started();
    SetCalibration::Ending ending;
    ending.result.failure = "meter: no reading";
    TemperatureResult cold;
    cold.choice = 0;
    cold.targetText = "9300 K";
    cold.passed = true;
    cold.reads = 5;
    TemperatureResult warm;
    warm.choice = 1;
    warm.targetText = "6500 K";
    warm.incomplete = true;
    warm.reads = 2;
    warm.path = {readingOf(1, 0.0031), readingOf(1, 0.0017)};
    ending.result.temperatures = {cold, warm};
    line.board().finished(0, ending, "");
    line.join();
    terminal.finish();
    EXPECT_THAT(terminal.screen()[0], HasSubstr("6500 K             reads   2/12"));
    EXPECT_THAT(terminal.screen()[0], HasSubstr("Δu′v′ 0.0017  incomplete: meter: no reading"));
}

// Each repetition is counted on the set's line, and a set that ended on the wire says
// so, on the screen and in what a page reads of the board.
TEST(LineBoardTerminal, RepetitionsAreCountedAndAWireFailureIsShownApart) {
    tavotest::TerminalCapture terminal(10, 160);
    Board line(terminal, 1);
    line.started();
    line.change(
        [](LineBoard& board) { board.repeating(0, "wb-read: repeating (2 of 3): unexpected reply"); });
    line.change(
        [](LineBoard& board) { board.repeating(0, "wb-read: repeating (3 of 3): unexpected reply"); });
    SetCalibration::Ending ending = failedWith("wb-read: unexpected reply");
    ending.result.wireFailure = true;
    line.board().finished(0, ending, "");
    line.join();
    terminal.finish();
    EXPECT_THAT(terminal.screen()[0], HasSubstr("wire 2  incomplete on the wire: wb-read: unexpected reply"));
    const std::vector<LineBoard::SetView> views = line.board().snapshot();
    ASSERT_EQ(views.size(), 1U);
    EXPECT_TRUE(views[0].onTheWire);
    EXPECT_EQ(views[0].state, "incomplete");
}

}  // namespace

namespace {

// A continuous line's board: below its fixtures, the shift's figures, each line within
// the terminal's width.
TEST(LineBoardTerminal, AContinuousLineShowsTheShiftsFiguresBelowItsFixtures) {
    tavotest::TerminalCapture terminal(12, 80);
    Board line(terminal, 2);
    line.started();
    line.change([](LineBoard& board) { board.vacant(0); });
    line.change([](LineBoard& board) { board.vacant(1); });
    line.change([](LineBoard& board) { board.fixture(0, "waiting for a set"); });
    line.change([](LineBoard& board) { board.begin(0); });
    SetCalibration::Ending ending = failedWith("meter: no reading");
    ending.result.failureKind = FailureKind::meter;
    line.change([&](LineBoard& board) { board.ended(0, ending, "", "A1-1", "SN1"); });

    const std::vector<std::string> screen = terminal.screen();
    EXPECT_THAT(screen[0], StartsWith("A1 "));
    EXPECT_THAT(screen[1], StartsWith("A2 "));
    EXPECT_EQ(screen[2], "first pass: this hour -, last 8 h -, today -");
    EXPECT_THAT(screen[3], testing::MatchesRegex("A1 -/h [0-9]+ % busy, A2 -/h 0 % busy"));
    EXPECT_EQ(screen[4], "failures today: meter 1");
    EXPECT_EQ(screen[5], "last failure: A1 SN1 incomplete (meter): meter: no reading");
    for (const std::string& row : screen) EXPECT_LE(row.size(), 79u) << row;

    line.board().stopped(0);
    line.board().stopped(1);
    line.join();
    terminal.finish();
    EXPECT_FALSE(terminal.wrapped()) << terminal.output();
}

}  // namespace
