// MAC recovery after an upgrade: the interface's placeholder address is replaced by
// the stored one, in the network control and in the boot environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

#include "FactoryCustomer.h"
#include "Tavo_Factory_Mode_Customer.h"
#include "hostsim/EnvSim.h"
#include "hostsim/FactoryModeSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"
#include "hostsim/NetworkSim.h"

namespace {

using hostsim::Journal;
using hostsim::MacAddress;
using testing::ElementsAreArray;

using Entries = std::vector<std::string>;

const MacAddress placeholder{0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
// The MAC file holds six raw bytes, not text; the colon form appears in the host calls and the
// environment.
const std::string storedBytes("\x0A\x1B\x2C\x3D\x4E\x5F", 6);
const MacAddress stored{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

// Builds the journal of a retry loop by appending the same calls the given number of times.
Entries repeated(const Entries& entries, int times) {
    Entries all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), entries.begin(), entries.end());
    return all;
}

Entries operator+(Entries first, const Entries& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A failed read is journalled too, so each attempt adds one of these entries.
const Entries read{"GetEthMacAddress()"};
Entries set(const std::string& text) { return {"SetEthMacAddress(" + text + ",1)"}; }
// The calls of one complete environment update, in order. Both variables are set and saved between
// Block() and UnBlock(), so the lock covers the whole change.
Entries envWrite(const std::string& text) {
    return {
        "PrepareEnv()", "Block()",  "SetEnvValue(macaddr," + text + ")", "SetEnvValue(ethaddr," + text + ")",
        "SaveEnv()",    "UnBlock()"};
}
const std::string storedText = "0A:1B:2C:3D:4E:5F";

// The defaults describe the plain recovery: a placeholder on the interface, a full MAC file and a
// host that does not fail. A row names just what differs, and its designated initialisers must
// follow the order of the members.
struct MacCase {
    const char* name;
    MacAddress interface = placeholder;
    std::optional<std::string> file = storedBytes;
    // The number of calls that fail before one succeeds: 19 lets the twentieth attempt through,
    // and 1000 outlasts the 20 attempts the check makes.
    int failingReads = 0;
    int failingWrites = 0;
    bool envPresent = true;
    // With 0 the check stops after PrepareEnv(), without taking the lock or setting a variable.
    int prepareResult = 1;
    Entries journal;
    MacAddress interfaceAfter;
    // The saved environment file, or nullopt when nothing may be saved.
    std::optional<std::string> envFileAfter = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const MacCase& c) { return out << c.name; }

// The saved file lists ethaddr first although macaddr is set first. This string is built from
// storedText, which must stay defined above it: objects at namespace scope are initialised in
// order of definition within a file.
const std::string savedStored = "ethaddr=" + storedText + "\nmacaddr=" + storedText + "\n";

// A failed write repeats the read as well, not just the write. With 19 failing writes the journal
// therefore holds 20 pairs, or 40 entries, before the environment calls begin.
const MacCase macCases[] = {
    {.name = "a good address is left alone",
     .interface = {0x00, 0x00, 0x00, 0x00, 0x00, 0x02},
     .journal = read,
     .interfaceAfter = {0x00, 0x00, 0x00, 0x00, 0x00, 0x02}},
    {.name = "the placeholder is replaced everywhere",
     .journal = read + set(storedText) + envWrite(storedText),
     .interfaceAfter = stored,
     .envFileAfter = savedStored},
    {.name = "a short file is padded with zero bytes",
     .file = std::string("\x0A\x1B\x2C", 3),
     .journal = read + set("0A:1B:2C:00:00:00") + envWrite("0A:1B:2C:00:00:00"),
     .interfaceAfter = {0x0A, 0x1B, 0x2C, 0x00, 0x00, 0x00},
     .envFileAfter = "ethaddr=0A:1B:2C:00:00:00\nmacaddr=0A:1B:2C:00:00:00\n"},
    {.name = "only the first six bytes count",
     .file = storedBytes + "\xFF\xFF",
     .journal = read + set(storedText) + envWrite(storedText),
     .interfaceAfter = stored,
     .envFileAfter = savedStored},
    {.name = "without a MAC file nothing is written",
     .file = std::nullopt,
     .journal = read,
     .interfaceAfter = placeholder},
    {.name = "the network answers at the twentieth attempt",
     .failingReads = 19,
     .journal = repeated(read, 20) + set(storedText) + envWrite(storedText),
     .interfaceAfter = stored,
     .envFileAfter = savedStored},
    {.name = "the network never answers",
     .failingReads = 1000,
     .journal = repeated(read, 20),
     .interfaceAfter = placeholder},
    {.name = "the address is taken at the twentieth attempt",
     .failingWrites = 19,
     .journal = repeated(read + set(storedText), 20) + envWrite(storedText),
     .interfaceAfter = stored,
     .envFileAfter = savedStored},
    {.name = "the address is never taken",
     .failingWrites = 1000,
     .journal = repeated(read + set(storedText), 20),
     .interfaceAfter = placeholder},
    {.name = "without an environment manager only the interface changes",
     .envPresent = false,
     .journal = read + set(storedText),
     .interfaceAfter = stored},
    {.name = "an unwritable environment is not touched",
     .prepareResult = 0,
     .journal = read + set(storedText) + Entries{"PrepareEnv()"},
     .interfaceAfter = stored},
};

class MacRecovery : public testing::TestWithParam<MacCase> {
protected:
    hostsim::HostSim sim;
    tavotest::TempFolder dir{"tavo-factory"};

    // The MAC file stays at the stand-in's own place: a test never moves it while a
    // check thread may still be reading its name.
    MacRecovery() {
        // A file left at this shared place would break the case that expects none, so it is
        // removed before and after each test.
        std::filesystem::remove(Tavo_Factory_Mode::MAC_DST_PATH);
        hostsim::setEnvFile(dir / "env/bootenv.txt");
    }
    ~MacRecovery() override { std::filesystem::remove(Tavo_Factory_Mode::MAC_DST_PATH); }

    // Drops the calls made by construction itself, which end with the key file read, and keeps
    // those of the check thread. The result is empty while that read has not been journalled, so
    // it can be polled.
    static Entries afterKeyFileRead() {
        const Entries journal = Journal::entries();
        const auto read = std::find(journal.begin(), journal.end(), "ReadKeyEEPROM_FILE()");
        return read == journal.end() ? Entries{} : Entries(read + 1, journal.end());
    }

    // Has to run before the check starts, and so before a customer is constructed. Without a file
    // in the case, the constructor's removal stands.
    void arrange(const MacCase& c) {
        hostsim::setNetworkAddress(c.interface);
        if (c.file) factorytest::writeFile(Tavo_Factory_Mode::MAC_DST_PATH, *c.file);
        hostsim::failNetworkReads(c.failingReads);
        hostsim::failNetworkWrites(c.failingWrites);
        hostsim::setEnvManagerPresent(c.envPresent);
        hostsim::setPrepareEnvResult(c.prepareResult);
    }

    void checkOutcome(const MacCase& c, const Entries& journal) {
        EXPECT_THAT(journal, ElementsAreArray(c.journal));
        EXPECT_EQ(hostsim::networkAddress(), c.interfaceAfter);
        // Depth 0 means that each Block() was matched by an UnBlock().
        EXPECT_EQ(hostsim::envBlockDepth(), 0);
        const std::string saved = factorytest::readFile(dir / "env/bootenv.txt");
        // readFile gives "<missing>" for a file that does not exist, which is the expected outcome
        // when nothing may be saved.
        EXPECT_EQ(saved, c.envFileAfter.value_or("<missing>"));
        if (!c.envFileAfter) {
            EXPECT_TRUE(hostsim::envVariables().empty());
        }
    }
};

TEST_P(MacRecovery, TheCheckDoesWhatTheAddressCalls) {
    const MacCase& c = GetParam();
    arrange(c);
    const int fdsBefore = factorytest::openFdCount();

    // The thread function is called directly on the test's own thread, so its work is complete on
    // return and needs no waiting.
    EXPECT_EQ(Tavo_Factory_Mode_Customer::CheckMacAfterUpgrate(nullptr), nullptr);

    checkOutcome(c, Journal::entries());
    // The MAC file is closed on every way out, also after each failed attempt.
    EXPECT_EQ(factorytest::openFdCount(), fdsBefore);
}

// A fixture of its own lets the threaded test be instantiated with fewer cases than the direct
// one.
class MacRecoveryOnThread : public MacRecovery {};

TEST_P(MacRecoveryOnThread, TheCustomerRunsTheCheckOnItsOwnThreadLast) {
    const MacCase& c = GetParam();
    arrange(c);

    // The condition tells makeCustomer when the thread has made the expected number of calls.
    // Using >= ends the wait on surplus calls too, and the exact comparison below then reports
    // them.
    auto customer = factorytest::makeCustomer([&] { return afterKeyFileRead().size() >= c.journal.size(); });

    checkOutcome(c, afterKeyFileRead());
}

// The cases whose thread ends with a host call, which the test can wait for. (Without a
// MAC file the thread's last step is the failed open, which leaves no trace.)
std::vector<MacCase> casesEndingWithAHostCall() {
    std::vector<MacCase> cases;
    for (const MacCase& c : macCases) {
        // Drops the one row with neither a file nor a good address, which leaves 10 of the 11
        // cases. A good address ends in a read, so it would qualify without a file.
        if (c.file || c.interface != placeholder) cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, MacRecovery, testing::ValuesIn(macCases));
INSTANTIATE_TEST_SUITE_P(Cases, MacRecoveryOnThread, testing::ValuesIn(casesEndingWithAHostCall()));

}  // namespace
