// The simulated set's wire on request: faults placed at one byte of one frame or
// reply, seeded rates, an unplug, the start line passed on, and the white-balance
// words kept in the set folder across a restart. Each is seen where a station sees
// it, on the station's end of the line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FactoryProtocol.h"
#include "PtyLine.h"
#include "SerialPeer.h"
#include "SimProcess.h"
#include "TavoSecretConfig.h"
#include "TavoToolPaths.h"
#include "TempFolder.h"

namespace {

using tavotest::frame;
using tavotest::TempFolder;
using toolstest::SerialPeer;
using toolstest::SimProcess;
using namespace std::chrono_literals;
namespace protocol = factoryprotocol;

constexpr std::string_view cleanRead = "1024 1024 1024 1024 1024 1024 \nACK\n";
std::string wbRead() { return frame(protocol::Command::WhiteBalanceRead); }

void unlock(SerialPeer& peer) {
    peer.send(frame(protocol::Command::Unlock, {TAVO_UNLOCK_VALUE}));
    ASSERT_EQ(peer.receive(4), "NAK\n");
}

// What the set sends after a frame: at least one byte, then until it ends in an ACK or
// stays quiet a while (a damaged reply may have lost its end).
std::string reply(SerialPeer& peer, const std::string& sent, std::chrono::milliseconds limit = 5s) {
    peer.send(sent);
    std::string got = peer.receive(1, limit);
    while (!got.empty() && !got.ends_with("ACK\n") && !got.ends_with("NAK\n")) {
        const std::string more = peer.receive(1, 100ms);
        if (more.empty()) break;
        got += more;
    }
    return got;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

struct PlacedCase {
    const char* fault;
    // The set's answer to the second of three white-balance reads.
    std::string second;
    const char* told;
};

TEST(SimWireFaults, APlacedFaultStrikesOnlyItsByteOfItsFrameOrReply) {
    const PlacedCase cases[] = {
        {"reply:wb-read:2:byte:5:flip:2", "1024 5024 1024 1024 1024 1024 \nACK\n",
         "wire fault: from-set flip of bit 2 at byte 5 of reply 2 to wb-read"},
        {"reply:wb-read:2:byte:0:drop", "024 1024 1024 1024 1024 1024 \nACK\n",
         "wire fault: from-set drop at byte 0 of reply 2 to wb-read"},
        {"reply:wb-read:2:byte:0:dup", "11024 1024 1024 1024 1024 1024 \nACK\n",
         "wire fault: from-set dup at byte 0 of reply 2 to wb-read"},
        {"reply:2:2:byte:4:garbage:88", "1024X 1024 1024 1024 1024 1024 \nACK\n",
         "wire fault: from-set garbage byte 0x58 sent at byte 4 of reply 2 to wb-read"},
        {"reply:wb-read:2:byte:40:flip:0", std::string(cleanRead), nullptr},
        // A damaged frame fails its check: the set refuses it.
        {"frame:wb-read:2:byte:2:flip:0", "NAK\n",
         "wire fault: to-set flip of bit 0 at byte 2 of frame 2 of wb-read"},
        // Without its marker or behind a garbage byte no frame starts: the set is silent.
        {"frame:wb-read:2:byte:1:drop", "", "wire fault: to-set drop at byte 1 of frame 2 of wb-read"},
        {"frame:wb-read:2:byte:0:garbage:65", "",
         "wire fault: to-set garbage byte 0x41 sent at byte 0 of frame 2 of wb-read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim({"--wire-fault", c.fault});
        SerialPeer peer(sim.stationPort());
        unlock(peer);
        EXPECT_EQ(reply(peer, wbRead()), cleanRead);
        peer.send(wbRead());
        const bool silent = c.second.empty();
        EXPECT_EQ(peer.receive(silent ? cleanRead.size() : c.second.size(), silent ? 300ms : 2000ms),
                  c.second);
        EXPECT_EQ(reply(peer, wbRead()), cleanRead);
        std::vector<std::string> printed;
        EXPECT_EQ(sim.stop(SIGTERM, &printed), 0);
        const auto toldFaults = std::count_if(printed.begin(), printed.end(), [](const std::string& line) {
            return line.starts_with("wire fault:");
        });
        EXPECT_EQ(toldFaults, c.told == nullptr ? 0 : 1);
        if (c.told != nullptr) {
            EXPECT_THAT(printed, testing::Contains(std::string(c.told)));
        }
    }
}

TEST(SimWireFaults, AStallHoldsTheRestOfTheReplyForItsTime) {
    SimProcess sim({"--wire-fault", "reply:wb-read:1:byte:10:stall:600"});
    SerialPeer peer(sim.stationPort());
    unlock(peer);
    const auto sent = std::chrono::steady_clock::now();
    peer.send(wbRead());
    EXPECT_EQ(peer.receive(cleanRead.size(), 300ms), cleanRead.substr(0, 10));
    EXPECT_EQ(peer.receive(cleanRead.size() - 10, 5s), cleanRead.substr(10));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 600ms);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimWireFaults, AnUnplugTakesThePortAwayAndBringsItBackAtTheSamePath) {
    const TempFolder folder;
    const std::string link = folder / "station";
    SimProcess sim({"--station-link", link, "--wire-fault", "reply:wb-read:2:byte:3:unplug:3000"});
    {
        SerialPeer peer(link);
        unlock(peer);
        EXPECT_EQ(reply(peer, wbRead()), cleanRead);
        peer.send(wbRead());
        // The hang-up ends the reply at the fault; the terminal may take with it the
        // bytes before it that were not read yet.
        const std::string cut = peer.receive(cleanRead.size(), 5s);
        EXPECT_TRUE(cleanRead.substr(0, 3).starts_with(cut)) << cut;
        EXPECT_FALSE(exists(link));
    }
    ASSERT_TRUE(sim.child().waitForLine("wire fault: station port back at " + link, 10s));
    SerialPeer again(link);
    EXPECT_EQ(reply(again, wbRead()), cleanRead);
    EXPECT_EQ(sim.stop(), 0);
}

// The set's replies to the reads, all of them back to back.
// A frame the faults made unreadable is not answered: the next goes after a while.
std::string repliesToReads(const std::vector<std::string>& options, int reads) {
    SimProcess sim(options);
    SerialPeer peer(sim.stationPort());
    unlock(peer);
    std::string stream;
    for (int i = 0; i < reads; ++i) stream += reply(peer, wbRead(), 1s);
    stream += peer.receive(1000, 300ms);
    sim.stop();
    return stream;
}

struct RateCase {
    const char* kind;
    // How many bytes the faults struck, from what came and what a clean line sends.
    long (*struck)(const std::string& came, const std::string& clean);
};

long lost(const std::string& came, const std::string& clean) {
    return static_cast<long>(clean.size()) - static_cast<long>(came.size());
}
long added(const std::string& came, const std::string& clean) { return -lost(came, clean); }
long differing(const std::string& came, const std::string& clean) {
    if (came.size() != clean.size()) return -1;
    long count = 0;
    for (std::size_t i = 0; i < came.size(); ++i) count += came[i] != clean[i] ? 1 : 0;
    return count;
}

constexpr int reads = 600;
constexpr double rate = 0.005;

TEST(SimWireFaults, ARateStrikesAboutItsShareOfTheBytes) {
    std::string clean;
    for (int i = 0; i < reads; ++i) clean += cleanRead;
    // Binomial over the bytes; six standard deviations either side fail by chance
    // less than once in 10^8 runs.
    const auto bytes = static_cast<double>(clean.size());
    const double mean = bytes * rate;
    const double spread = 6 * std::sqrt(bytes * rate * (1 - rate));
    const RateCase cases[] = {{"flip", differing}, {"drop", lost}, {"dup", added}, {"garbage", added}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string fault = std::string("from-set:") + c.kind + ":" + std::to_string(rate);
        const long struck =
            c.struck(repliesToReads({"--wire-fault", fault, "--wire-seed", "11"}, reads), clean);
        EXPECT_GE(struck, mean - spread);
        EXPECT_LE(struck, mean + spread);
    }
}

TEST(SimWireFaults, TheSameSeedStrikesTheSameBytesAndAnotherSeedOthers) {
    const std::vector<std::string> faults{"--wire-fault",       "to-set:flip:0.01", "--wire-fault",
                                          "from-set:flip:0.01", "--wire-fault",     "from-set:dup:0.01"};
    auto withSeed = [&](const char* seed) {
        auto options = faults;
        options.insert(options.end(), {"--wire-seed", seed});
        return repliesToReads(options, 150);
    };
    const std::string first = withSeed("5");
    EXPECT_NE(first.find("NAK\n"), std::string::npos) << "no frame to the set was struck";
    EXPECT_EQ(withSeed("5"), first);
    EXPECT_NE(withSeed("6"), first);
}

TEST(SimWireFaults, UnreadableFaultsAreRefusedWithTheirReason) {
    const std::pair<const char*, const char*> refused[] = {
        {"reply:wb-read:0:byte:1:drop", "N must be a whole number from 1"},
        {"frame:wb-read:1:byte:1:flip:8", "the value of flip must be a whole number from 0 to 7"},
        {"reply:jump:1:byte:1:drop", "no command \"jump\""},
        {"from-set:flip:1.5", "RATE must be a number from 0 to 1"},
        {"to-set:stall:0.1", "expects to-set:stall:RATE:MS"},
        {"from-set:frame-stall:0.1:5", "no fault kind \"frame-stall\""},
        {"to-set:unplug:0.001:100", "an unplug needs --station-link"},
        {"sideways:flip:0.1", "a fault starts with to-set, from-set, frame or reply"},
    };
    for (const auto& [fault, reason] : refused) {
        SCOPED_TRACE(fault);
        const auto result = toolstest::run(TAVO_TV_SIM_PROGRAM, {"--wire-fault", fault});
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, testing::HasSubstr(reason));
    }
}

TEST(SimStart, AnnouncedWhenAskedAndKeptBackOtherwise) {
    SimProcess announcing({"--announce-start"});
    SerialPeer peer(announcing.stationPort());
    EXPECT_EQ(peer.receive(sizeof protocol::startLine - 1, 5s), protocol::startLine);
    SimProcess quiet;
    SerialPeer other(quiet.stationPort());
    EXPECT_EQ(other.receive(100, 300ms), "");
}

// Steps green gain up by three steps (48) and reads the words back.
std::string stepGreenAndRead(SerialPeer& peer) {
    EXPECT_EQ(reply(peer, frame(protocol::Command::WhiteBalanceStep, {1, protocol::noChange + 3})), "ACK\n");
    return reply(peer, wbRead());
}

TEST(SimRestart, AKilledSetComesBackAtItsPortWithItsWordsOnlyWhenItKeepsThem) {
    const std::string stepped = "1024 1072 1024 1024 1024 1024 \nACK\n";
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps ? "--persist-wb" : "fresh");
        const TempFolder folder;
        std::vector<std::string> options{"--set-dir", folder / "set", "--station-link", folder / "station"};
        if (keeps) options.emplace_back("--persist-wb");
        std::string port;
        {
            SimProcess sim(options);
            port = sim.stationPort();
            SerialPeer peer(port);
            unlock(peer);
            EXPECT_EQ(stepGreenAndRead(peer), stepped);
            EXPECT_EQ(sim.stop(SIGKILL), 128 + SIGKILL);
        }
        EXPECT_EQ(exists(folder / "set/white-balance.json"), keeps);
        SimProcess again(options);
        EXPECT_EQ(again.stationPort(), port);
        SerialPeer peer(port);
        unlock(peer);
        EXPECT_EQ(reply(peer, wbRead()), keeps ? stepped : std::string(cleanRead));
        EXPECT_EQ(again.stop(), 0);
    }
}

}  // namespace
