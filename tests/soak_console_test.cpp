// A long run of the factory console over the real pseudo-terminal: 100,000 frames,
// many split over several reads, with garbage between them. Every item is sent only
// once the console has read everything before it, so each reaches the console in
// reads of its own and its answer is exactly known:
//
// - a good frame is answered once, in order; split frames are completed;
// - garbage never looks like a frame that could still complete, so it is judged at
//   once: silence, or "NAK\n" where a marker or a header with a wrong sum is seen;
// - now and then a frame start is left incomplete: "NAK\n" after the console's gap.
//
// A split frame is the one case that timing can change: if the test or the console is
// held up for the whole gap between two pieces, the console rightly gives the frame up
// with "NAK\n". The frames are built so that their remaining pieces are then passed
// over silently, so the answer is exactly one "NAK\n" instead of the frame's answer.
// Such give-ups are counted and must stay under half of the split frames (a console
// that never completes one gives them all up); any other answer is a fault.
//
// The heap, the resident size and the open descriptors must not grow over the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleThread.h"
#include "FactoryProtocol.h"
#include "PtyLine.h"
#include "TavoSecretConfig.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostSim.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t frameCount = 100000;
// Memory is compared from this frame on, once buffers and caches have settled.
constexpr std::size_t warmUpFrames = 5000;
constexpr std::size_t incompleteStartEvery = 2000;
namespace protocol = factoryprotocol;

const std::string ack = protocol::ack;
const std::string nak = protocol::nak;

bool isHeader(unsigned char byte) { return protocol::announcedLength(byte) != 0; }
constexpr unsigned char marker = protocol::marker;

// One thing the station sends, as separate writes that the console reads one by one.
struct Item {
    std::vector<std::string> writes;
    std::string answer;           // empty or four bytes
    bool isFrame = false;         // a good frame
    bool mayBeGivenUp = false;    // split: a hold-up for the whole gap turns the answer into "NAK\n"
    bool answerAfterGap = false;  // an incomplete start: answered only after the console's gap
};

class SoakPlan {
public:
    explicit SoakPlan(std::uint32_t seed) : random_(seed) {}

    std::vector<Item> build() {
        std::vector<Item> items;
        for (std::size_t i = 0; i < frameCount; ++i) {
            if (chance(3)) items.push_back(garbage());
            if (i % incompleteStartEvery == incompleteStartEvery - 1) items.push_back(incompleteStart());
            items.push_back(goodFrame());
        }
        return items;
    }

private:
    bool chance(unsigned oneIn) { return std::uniform_int_distribution<unsigned>(1, oneIn)(random_) == 1; }
    std::size_t between(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    unsigned char anyByte() { return static_cast<unsigned char>(between(0, 255)); }
    unsigned char nonHeader() {
        for (;;) {
            const unsigned char byte = anyByte();
            if (!isHeader(byte)) return byte;
        }
    }
    unsigned char nonMarker() {
        for (;;) {
            const unsigned char byte = anyByte();
            if (byte != marker) return byte;
        }
    }
    std::size_t anyLength() { return between(protocol::shortestFrame, protocol::longestFrame); }
    static char header(std::size_t length) { return static_cast<char>(protocol::headerFor(length)); }
    static unsigned char checkByte(const std::string& bytes) {
        return protocol::checkByte(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    void appendAny(std::string& bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(anyByte()));
    }

    // Commands whose answer is fixed and which leave the host alone, so that nothing
    // on the host side grows with the run.
    std::string frameBytes(std::string& answer) {
        static constexpr protocol::Command acknowledged[] = {protocol::Command::Ping, protocol::Command::Nop};
        static constexpr unsigned char refused[] = {0, 9, 13, 255};
        for (;;) {
            const bool ok = chance(2);
            const unsigned char command =
                ok ? static_cast<unsigned char>(acknowledged[between(0, 1)]) : refused[between(0, 3)];
            const std::size_t length = anyLength();
            std::string bytes{header(length), static_cast<char>(marker), static_cast<char>(command)};
            appendAny(bytes, length - protocol::shortestFrame);
            bytes.push_back(static_cast<char>(checkByte(bytes)));
            // No byte after the marker may pass for a marker or a header: the rest of a
            // frame the console gave up on is then passed over silently.
            const bool clean = std::none_of(bytes.begin() + 2, bytes.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte == marker || isHeader(byte);
            });
            if (!clean) continue;
            answer = ok ? ack : nak;
            return bytes;
        }
    }

    Item goodFrame() {
        Item item;
        item.isFrame = true;
        std::string bytes = frameBytes(item.answer);
        std::string trailing;
        // Bytes behind a frame in the same read are never looked at.
        if (chance(8)) {
            trailing.push_back(static_cast<char>(nonMarker()));
            appendAny(trailing, between(0, 7));
        }
        if (chance(2)) {
            std::vector<std::size_t> cuts;
            for (std::size_t n = between(1, 3); n > 0; --n) cuts.push_back(between(1, bytes.size() - 1));
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            std::size_t from = 0;
            for (std::size_t cut : cuts) {
                item.writes.push_back(bytes.substr(from, cut - from));
                from = cut;
            }
            item.writes.push_back(bytes.substr(from));
            item.mayBeGivenUp = true;
        } else {
            item.writes.push_back(bytes);
        }
        item.writes.back() += trailing;
        return item;
    }

    // Garbage the console judges at once; none of it can still become a good frame.
    Item garbage() {
        Item item;
        std::string bytes;
        switch (between(0, 4)) {
            case 0:  // noise: no header, no marker
                bytes = {static_cast<char>(nonHeader()), static_cast<char>(nonMarker())};
                appendAny(bytes, between(0, 14));
                break;
            case 1:  // one byte that is no header: dropped, whatever earlier reads left behind it
                bytes = {static_cast<char>(nonHeader())};
                break;
            case 2:  // a marker behind a byte that is no header
                bytes = {static_cast<char>(nonHeader()), static_cast<char>(marker)};
                appendAny(bytes, between(0, 8));
                item.answer = nak;
                break;
            case 3:  // a header without its marker
                bytes = {header(anyLength()), static_cast<char>(nonMarker())};
                appendAny(bytes, between(0, 10));
                break;
            default: {  // a whole frame with a wrong sum
                const std::size_t length = anyLength();
                bytes = {header(length), static_cast<char>(marker)};
                appendAny(bytes, length - 3);
                bytes.push_back(static_cast<char>(checkByte(bytes) + 1));
                item.answer = nak;
                break;
            }
        }
        item.writes.push_back(bytes);
        return item;
    }

    // A good frame's start that never gets its end.
    Item incompleteStart() {
        Item item;
        const std::size_t length = anyLength();
        std::string bytes{header(length)};
        const std::size_t sent = between(1, length - 1);
        if (sent > 1) bytes.push_back(static_cast<char>(marker));
        appendAny(bytes, sent - bytes.size());
        item.writes.push_back(bytes);
        item.answer = nak;
        item.answerAfterGap = true;
        return item;
    }

    std::mt19937 random_;
};

struct MemoryUse {
    std::size_t heap;
    std::size_t resident;
    std::size_t descriptors;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces malloc and answers for it (GCC ships no header
// for this part of their interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

MemoryUse memoryUse() {
    std::size_t pages = 0;
    std::size_t resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    std::size_t descriptors = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++descriptors;
    }
    return {heapInUse(), resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), descriptors};
}

// The station's end of the line, keeping up with the console: it drains the answers
// while it waits, so the console's non-blocking writes never find the line full.
class Station {
public:
    explicit Station(tavotest::PtyLine& line) : line_(line) {
        const int flags = ::fcntl(line_.stationFd(), F_GETFL);
        ::fcntl(line_.stationFd(), F_SETFL, flags | O_NONBLOCK);
    }

    // Room for every answer, its pages touched now so that filling it during the run
    // does not count as growth.
    void reserve(std::size_t bytes) {
        received_.assign(bytes, '\0');
        received_.clear();
    }
    const std::string& received() const { return received_; }

    // Sends one write and waits until the console has read it, so that the next write
    // reaches it in a read of its own.
    bool sendAlone(const std::string& bytes) {
        line_.send(bytes);
        return waitFor([this] { return !inputQueued(); });
    }

    bool awaitReceived(std::size_t total, std::chrono::seconds limit = 10s) {
        return waitFor([&] { return received_.size() >= total; }, limit);
    }

    void drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(line_.stationFd(), buffer, sizeof buffer);
            if (n <= 0) return;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    // Polling the terminal end first moves bytes still in flight into its input queue,
    // so "nothing queued" means the console has read them.
    bool inputQueued() const {
        pollfd pfd{line_.terminalFd(), POLLIN, 0};
        return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0;
    }

    template <typename Condition>
    bool waitFor(Condition done, std::chrono::seconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::yield();
        }
    }

    tavotest::PtyLine& line_;
    std::string received_;
};

std::string printable(const std::vector<std::string>& writes) {
    std::string text;
    char hex[4];
    for (const auto& write : writes) {
        if (!text.empty()) text += "| ";
        for (char byte : write) {
            std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(byte));
            text += hex;
        }
    }
    return text;
}

std::size_t answerBytes(const std::vector<Item>& items) {
    std::size_t total = 0;
    for (const auto& item : items) total += item.answer.size();
    return total;
}

TEST(ConsoleSoak, AnswersEveryFrameOnceAndInOrderWithoutGrowing) {
    hostsim::HostSim sim;
    Tavo_Picture_Customer picture;
    hostsim::control().picture = &picture;
    tavotest::PtyLine line;
    tavotest::ConsoleThread loop;
    const std::string startLine = protocol::startLine;
    ASSERT_EQ(line.receive(startLine.size(), 5000ms), startLine);

    const std::uint32_t seed = 20240601;
    std::vector<Item> items = SoakPlan(seed).build();
    // The answers come in order, so once this last one is in, any answer to something
    // never sent would already have shown among the others.
    std::string probe = tavotest::frame(protocol::Command::Ping);
    probe.back() = static_cast<char>(probe.back() + 1);
    items.push_back(Item{{probe}, nak});
    Station station(line);
    station.reserve(answerBytes(items) + 64);

    // Unlocking is answered "NAK\n" by the dispatcher, which now sees command 11.
    ASSERT_TRUE(station.sendAlone(
        tavotest::frame(protocol::Command::Unlock, {static_cast<std::uint8_t>(TAVO_UNLOCK_VALUE)})));
    ASSERT_TRUE(station.awaitReceived(nak.size())) << "no answer to the unlock frame";
    ASSERT_EQ(station.received(), nak);

    const auto started = std::chrono::steady_clock::now();
    std::size_t expected = nak.size();
    std::size_t frames = 0;
    std::size_t writes = 0;
    MemoryUse before{};
    for (const auto& item : items) {
        if (item.isFrame && frames++ == warmUpFrames) before = memoryUse();
        for (const auto& bytes : item.writes) {
            ASSERT_TRUE(station.sendAlone(bytes))
                << "the console stopped reading at " << printable(item.writes);
            ++writes;
        }
        expected += item.answer.size();
        if (item.answerAfterGap) {
            ASSERT_TRUE(station.awaitReceived(expected))
                << "no answer to the incomplete start " << printable(item.writes);
        }
    }
    ASSERT_TRUE(station.awaitReceived(expected)) << "answers missing at the end of the run";
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const MemoryUse after = memoryUse();
    loop.stop();

    const std::string& received = station.received();
    ASSERT_EQ(received.size(), expected) << "the console answered more than was sent";
    std::size_t at = nak.size();
    std::size_t split = 0;
    std::size_t givenUp = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const std::string got = received.substr(at, item.answer.size());
        at += item.answer.size();
        if (item.mayBeGivenUp) ++split;
        if (got == item.answer) continue;
        if (item.mayBeGivenUp && got == nak) {
            ++givenUp;
            continue;
        }
        FAIL() << "item " << i << " (" << printable(item.writes) << ") was answered \"" << got
               << "\" instead of \"" << item.answer << "\"";
    }
    // A console that never completed a split frame would give up every one of them.
    EXPECT_LT(givenUp, split / 2) << "split frames were given up instead of completed";

    EXPECT_LE(after.heap, before.heap + 16 * 1024) << "heap in use grew during the run";
    EXPECT_LE(after.resident, before.resident + 1024 * 1024) << "resident size grew during the run";
    EXPECT_EQ(after.descriptors, before.descriptors) << "descriptors leaked during the run";

    std::printf(
        "soak: %zu frames (%zu split, %zu given up after a hold-up), %zu items, %zu writes, %zu answer "
        "bytes in %.2f s; heap %zu -> %zu bytes, resident %zu -> %zu KiB, descriptors %zu -> %zu\n",
        frames, split, givenUp, items.size(), writes, received.size(),
        std::chrono::duration<double>(elapsed).count(), before.heap, after.heap, before.resident / 1024,
        after.resident / 1024, before.descriptors, after.descriptors);
}

}  // namespace
