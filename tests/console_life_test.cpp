/*
 * These tests run the UART console loop on its own thread against a pseudo-terminal reached
 * through TAVO_UART_DEVICE, and also call the console's write functions directly. Behaviour is
 * checked from three sides: bytes on the line, text on stdout, and the router calls in the hostsim
 * journal. Where a loop runs, the simulator and the line are built before it, because the loop
 * opens the device by path as it starts, and reverse destruction ends the loop before they go. The
 * start line arriving is the sync point: what the loop set up can be inspected from then on.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleExchange.h"
#include "ConsoleThread.h"
#include "PtyLine.h"
#include "TavoBuildConfig.h"
#include "Tavo_Picture_Customer.h"
#include "Tavo_UartDebug_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"
#include "hostsim/UartSim.h"

namespace {

using namespace std::chrono_literals;
using consoletest::eventually;
using hostsim::Journal;

// The two lines go to different places: the start line is read from the UART line, the exit line
// from captured stdout.
const std::string startLine = "cus uart debug test loop start\n";
const std::string exitLine = "Cus Uart1 Debug Exit!\n";

Tavo_UartDebug_Customer* console() { return Tavo_UartDebug_Customer::GetInstance(); }

std::vector<std::string> routerCalls() {
    std::vector<std::string> calls;
    for (const auto& entry : Journal::entries()) {
        // rfind with position 0 matches at the start of the entry only, so it tests for a prefix.
        // Other journal entries are left out, and the order is kept so that tests can compare
        // whole sequences.
        if (entry.rfind("InitUart", 0) == 0 || entry.rfind("SwitchUart", 0) == 0) calls.push_back(entry);
    }
    return calls;
}

// Stops the loop with one request, as the host does, and waits a bounded time for it
// to return.
bool stopsOnRequest(tavotest::ConsoleThread& loop) {
    loop.requestStop();
    return eventually([&] { return loop.finished(); });
}

TEST(ConsoleLine, RawWhileTheLoopRunsAndRestoredAtExit) {
    hostsim::HostSim sim;
    tavotest::PtyLine line;
    // A cooked line with bits inside and outside every mask, so that both what is
    // cleared and what is kept show.
    termios cooked = line.attributes();
    // The number is the mask expected to be cleared; the named flags lie outside it and must
    // survive. With Linux's values this is 0x7773, and 0x6023 should remain.
    cooked.c_iflag = 0x1750 | IGNBRK | BRKINT | ISTRIP | IMAXBEL | IUTF8;
    cooked.c_oflag = OPOST | ONLCR | OCRNL;
    cooked.c_lflag = 0xE7B | IEXTEN | NOFLSH | TOSTOP;
    cooked.c_cflag = CS8 | CREAD | CLOCAL | HUPCL;
    // Distinctive values, so that a loop writing its own VMIN or VTIME would show.
    cooked.c_cc[VMIN] = 3;
    cooked.c_cc[VTIME] = 7;
    // A speed other than the loop's 115200, so that both the change and the restoration are
    // visible.
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    line.setAttributes(cooked);
    // Read back instead of reusing cooked, so that the comparisons rest on what the terminal
    // really accepted.
    const termios before = line.attributes();

    // Held in an optional so that the loop can be ended in mid-test, while the line is still there
    // to inspect.
    std::optional<tavotest::ConsoleThread> loop(std::in_place);
    ASSERT_EQ(line.receive(startLine.size()), startLine);
    const termios running = line.attributes();
    EXPECT_EQ(running.c_iflag, before.c_iflag & ~tcflag_t{0x1750});
    EXPECT_EQ(running.c_oflag, before.c_oflag & ~tcflag_t{OPOST});
    EXPECT_EQ(running.c_lflag, before.c_lflag & ~tcflag_t{0xE7B});
    // Guards the check above, which would also hold if the terminal had dropped these bits from
    // the start.
    EXPECT_EQ(running.c_lflag & (IEXTEN | NOFLSH | TOSTOP), IEXTEN | NOFLSH | TOSTOP);
    // Linux keeps the speed bits inside c_cflag, so they are masked out here and the speed is
    // checked on its own below.
    EXPECT_EQ(running.c_cflag & ~tcflag_t{CBAUD}, before.c_cflag & ~tcflag_t{CBAUD});
    EXPECT_EQ(running.c_cc[VMIN], 3);
    EXPECT_EQ(running.c_cc[VTIME], 7);
    EXPECT_EQ(cfgetispeed(&running), B115200);
    EXPECT_EQ(cfgetospeed(&running), B115200);

    loop.reset();
    const termios after = line.attributes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(before.c_cc)));
    EXPECT_EQ(cfgetispeed(&after), B9600);
    EXPECT_EQ(cfgetospeed(&after), B9600);
}

TEST(ConsoleRouter, ConnectsThePortAtStartAndSwitchesBackAtExit) {
    hostsim::HostSim sim;
    tavotest::PtyLine line;
    tavotest::ConsoleThread loop;
    ASSERT_EQ(line.receive(startLine.size()), startLine);
    EXPECT_EQ(routerCalls(), (std::vector<std::string>{"InitUart(1,115200)", "SwitchUart(0,1)"}));
    ASSERT_TRUE(stopsOnRequest(loop));
    // The journal is read after the loop has returned, since the switch back happens on the way
    // out. The exit adds that one call and no second InitUart.
    EXPECT_EQ(routerCalls(),
              (std::vector<std::string>{"InitUart(1,115200)", "SwitchUart(0,1)", "SwitchUart(0,0)"}));
}

TEST(ConsoleRouter, LoopRunsWithoutARouter) {
    hostsim::HostSim sim;
    hostsim::uartRouter().present = false;
    tavotest::PtyLine line;
    testing::internal::CaptureStdout();
    {
        // The inner scope ends the thread before the capture is read, so no late output can escape
        // it.
        tavotest::ConsoleThread loop;
        EXPECT_EQ(line.receive(startLine.size()), startLine);
        EXPECT_TRUE(stopsOnRequest(loop));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), exitLine);
    EXPECT_TRUE(routerCalls().empty());
}

TEST(ConsoleOpen, MissingDeviceReturnsAtOnceWithOneLine) {
    hostsim::HostSim sim;
    ::unlink(TAVO_UART_DEVICE);
    testing::internal::CaptureStdout();
    bool returned = false;
    {
        tavotest::ConsoleThread loop;
        // No stop request is sent here: the loop has to finish by itself.
        returned = eventually([&] { return loop.finished(); });
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("error open ") + TAVO_UART_DEVICE + "\n");
    EXPECT_TRUE(returned) << "the loop must not wait for a stop request";
    EXPECT_TRUE(Journal::entries().empty());
}

// The lowest descriptor number that is free now.
int nextFreeDescriptor() {
    // dup takes the lowest free number, so closing the copy leaves that number free again. The
    // answer holds only while no other thread opens or closes descriptors.
    const int probe = ::dup(0);
    ::close(probe);
    return probe;
}

TEST(ConsoleOpen, StreamThatCannotOpenClosesTheLoopDescriptor) {
    hostsim::HostSim sim;
    tavotest::PtyLine line;
    testing::internal::CaptureStdout();
    // Taken after the line and the stdout capture have opened theirs, as those would otherwise use
    // up the number.
    const int free = nextFreeDescriptor();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for exactly one more descriptor: the loop's own opens, the stream's fails.
    rlimit tight = saved;
    // The limit is one above the highest number allowed: with 7 free it becomes 8, so 7 can be
    // opened and the next open fails.
    tight.rlim_cur = static_cast<rlim_t>(free) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool returned = false;
    {
        tavotest::ConsoleThread loop;
        returned = eventually([&] { return loop.finished(); });
    }
    // Restored before the capture is read, because gtest opens a file to do that.
    setrlimit(RLIMIT_NOFILE, &saved);
    // Probed while the capture still holds its saved descriptor, as it did at the first probe;
    // ending the capture first could free a lower number and spoil the comparison.
    const int freeAfter = nextFreeDescriptor();

    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("error open ") + TAVO_UART_DEVICE + "\n");
    EXPECT_TRUE(returned) << "the loop must not run without its stream";
    EXPECT_EQ(freeAfter, free) << "the loop descriptor was left open";
    EXPECT_TRUE(routerCalls().empty());
    EXPECT_EQ(line.receiveUntilQuiet(50ms), "") << "nothing may be written to the line";
}

TEST(ConsoleStop, OneRequestEndsTheLoopWithTheExitLine) {
    hostsim::HostSim sim;
    tavotest::PtyLine line;
    testing::internal::CaptureStdout();
    bool stopped = false;
    {
        tavotest::ConsoleThread loop;
        EXPECT_EQ(line.receive(startLine.size()), startLine);
        // Shows that the loop was still running, so the end seen next comes from the request.
        EXPECT_FALSE(loop.finished());
        stopped = stopsOnRequest(loop);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), exitLine);
}

TEST(ConsoleStop, RestartedLoopSetsUpAgainAndAnswersFrames) {
    hostsim::HostSim sim;
    // Declared before the loop so that it outlives the thread that uses it.
    Tavo_Picture_Customer picture;
    hostsim::control().picture = &picture;
    tavotest::PtyLine line;
    std::string badSum = tavotest::frame(1);
    // Flipping the lowest bit of the last byte makes the frame one the loop answers with NAK,
    // which proves that it reads and replies.
    badSum.back() = static_cast<char>(badSum.back() ^ 1);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // A stop request left over from the previous run must not end this one.
        tavotest::ConsoleThread loop;
        ASSERT_EQ(line.receive(startLine.size()), startLine);
        EXPECT_EQ(consoletest::replyTo(line, badSum, 4), "NAK\n");
        ASSERT_TRUE(stopsOnRequest(loop));
    }
    EXPECT_EQ(routerCalls(),
              (std::vector<std::string>{"InitUart(1,115200)", "SwitchUart(0,1)", "SwitchUart(0,0)",
                                        "InitUart(1,115200)", "SwitchUart(0,1)", "SwitchUart(0,0)"}));
}

struct PictureCase {
    const char* name;
    Tavo_Picture* picture;
};

TEST(ConsoleReader, WithoutACustomerPictureBytesAreDropped) {
    Tavo_Picture hostPicture;
    // A null pointer and a plain Tavo_Picture must be treated alike: neither is a
    // Tavo_Picture_Customer.
    for (const PictureCase& c : {PictureCase{"no picture service", nullptr},
                                 PictureCase{"host's own picture service", &hostPicture}}) {
        SCOPED_TRACE(c.name);
        hostsim::HostSim sim;
        hostsim::control().picture = c.picture;
        tavotest::PtyLine line;
        tavotest::ConsoleThread loop;
        ASSERT_EQ(line.receive(startLine.size()), startLine);
        // The same damaged frame draws a NAK when a customer picture is present, so silence here
        // means that the bytes were dropped.
        std::string badSum = tavotest::frame(1);
        badSum.back() = static_cast<char>(badSum.back() ^ 1);
        // Taken off the line, then the loop stopped: whatever it made of the bytes is on
        // the line once it has returned, so the silence below is the loop's own.
        consoletest::sendAlone(line, badSum + tavotest::frame(1) + "\x89");
        EXPECT_FALSE(loop.finished());
        EXPECT_TRUE(stopsOnRequest(loop));
        EXPECT_EQ(line.receiveUntilQuiet(50ms), "");
    }
}

// A line whose station end goes away while the console runs: every read on the
// terminal end then fails although select reports it readable.
class HangingLine {
public:
    HangingLine() {
        char name[256] = {};
        // On failure linked_ stays false, which ready() reports to the test.
        if (openpty(&station_, &terminal_, name, nullptr, nullptr) != 0) return;
        termios raw{};
        tcgetattr(terminal_, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal_, TCSANOW, &raw);
        ::unlink(TAVO_UART_DEVICE);
        linked_ = ::symlink(name, TAVO_UART_DEVICE) == 0;
    }
    ~HangingLine() {
        ::unlink(TAVO_UART_DEVICE);
        hangUp();
        if (terminal_ >= 0) ::close(terminal_);
    }
    HangingLine(const HangingLine&) = delete;
    HangingLine& operator=(const HangingLine&) = delete;

    bool ready() const { return linked_; }
    std::string receive(std::size_t count) {
        std::string received;
        eventually([&] {
            char buffer[64];
            // Asks for no more than is still missing, so bytes beyond count stay on the line.
            const ssize_t n = ::read(station_, buffer, std::min(sizeof buffer, count - received.size()));
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            return received.size() >= count;
        });
        return received;
    }
    void hangUp() {
        if (station_ >= 0) ::close(station_);
        // Makes a second call harmless: the destructor hangs up again after a test already has,
        // and must not close a number reused since.
        station_ = -1;
    }

private:
    int station_ = -1;
    // Kept open here as well, so the terminal end exists before the loop opens it by path.
    int terminal_ = -1;
    bool linked_ = false;
};

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TEST(ConsoleHangUp, FailingReadsDoNotMakeTheLoopBusy) {
    hostsim::HostSim sim;
    HangingLine line;
    ASSERT_TRUE(line.ready());
    tavotest::ConsoleThread loop;
    ASSERT_EQ(line.receive(startLine.size()), startLine);
    line.hangUp();

    // Process time sums all threads, so the loop's is included, while this thread mostly sleeps.
    const double cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = seconds(CLOCK_MONOTONIC);
    // Lets the loop meet the failing line for a while; a loop that spins on it burns a
    // whole core for this long.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(loop.finished());
    EXPECT_TRUE(stopsOnRequest(loop)) << "the stop request must still be seen";
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const double wall = seconds(CLOCK_MONOTONIC) - wallStart;
    // Over 0.4 s of wall time this allows 0.12 s of CPU, where a spinning loop would use nearly
    // all 0.4 s.
    EXPECT_LT(cpu, 0.3 * wall) << "cpu " << cpu << " s over " << wall << " s";
}

TEST(ConsoleWrite, PutbufRefusesLengthsBelowOne) {
    hostsim::HostSim sim;
    tavotest::PtyLine line;
    for (int len : {0, -1, INT_MIN}) {
        SCOPED_TRACE(len);
        testing::internal::CaptureStdout();
        EXPECT_EQ(console()->uart_putbuf("ACK\n", len), -1);
        // A refused length must not even print the "uart_putbuf start" line that an accepted write
        // does.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(line.receiveUntilQuiet(50ms), "");
}

TEST(ConsoleWrite, PutbufWritesExactlyTheBytesNulsIncluded) {
    hostsim::HostSim sim;
    tavotest::PtyLine line;
    // The explicit length keeps the NULs; built from the literal alone, the string would end at
    // the first one and be empty.
    const std::string data("\0A\0\xFF\n\r\0", 7);
    testing::internal::CaptureStdout();
    // Passes 6 of the 7 bytes, so the last NUL lies just past len and must not reach the line.
    EXPECT_EQ(console()->uart_putbuf(data.data(), static_cast<int>(data.size()) - 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "uart_putbuf start\n");
    EXPECT_EQ(line.receive(data.size() - 1), data.substr(0, data.size() - 1));
    EXPECT_EQ(line.receiveUntilQuiet(50ms), "") << "no byte past len";
}

TEST(ConsoleWrite, PrintfReturnsTheLengthWithoutADevice) {
    hostsim::HostSim sim;
    ::unlink(TAVO_UART_DEVICE);
    // "1234 ACK" and the newline make 4 + 1 + 3 + 1 = 9, returned although there is no device to
    // write to.
    EXPECT_EQ(console()->uart_printf("%d %s\n", 1234, "ACK"), 9);
}

TEST(ConsoleWrite, PrintfCutsOutputAt1023Characters) {
    hostsim::HostSim sim;
    tavotest::PtyLine line;
    // Lengths on both sides of the cut: 1022 and 1023 go out whole, 1024 and 2000 as 1023. The
    // return value is the cut length, unlike snprintf's, which would give the full one.
    for (std::size_t length : {std::size_t{1022}, std::size_t{1023}, std::size_t{1024}, std::size_t{2000}}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        const std::size_t sent = std::min<std::size_t>(length, 1023);
        EXPECT_EQ(console()->uart_printf("%s", text.c_str()), static_cast<int>(sent));
        EXPECT_EQ(line.receive(sent), text.substr(0, sent));
        EXPECT_EQ(line.receiveUntilQuiet(50ms), "");
    }
}

}  // namespace
