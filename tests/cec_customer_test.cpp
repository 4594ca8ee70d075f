/*
 * Checks how Tavo_CEC_Customer::GetInstance makes its single object, which tables it installs in
 * the host, and what the two hooks print and answer. The simulated host records calls in Journal,
 * and the tests compare those entries with text built from the addresses of the exported tables.
 * The instance pointer is static and outlives a test, so the fixture discards the object before
 * and after each one. The replaced no-throw new and delete serve the whole test program and note
 * the last block each has seen.
 */
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportedObject.h"
#include "Tavo_CEC_Customer.h"
#include "hostsim/CecSim.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

// The singleton is made with the no-throw new and, when its construction throws,
// freed with the no-throw delete. These replacements let a test make the allocation
// fail and see which block was freed; otherwise they behave as the standard ones.
namespace {
// While this is true, each no-throw new in the process returns null. It is atomic, like the two
// below, because allocation can happen on any thread.
std::atomic<bool> failNothrowNew{false};
std::atomic<void*> lastNothrowNew{nullptr};
std::atomic<void*> lastNothrowDelete{nullptr};
}  // namespace

// Forwards to the ordinary new and turns its exception into null; letting it out of a noexcept
// function would end the program.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    if (failNothrowNew) return nullptr;
    try {
        void* block = ::operator new(size);
        // Noted only after a success, so a failed allocation leaves the earlier address in place.
        lastNothrowNew = block;
        return block;
    } catch (...) {
        return nullptr;
    }
}

// The language calls this form when a constructor throws inside a no-throw new expression. An
// ordinary delete expression does not come here, so the fixture's cleanup leaves the record alone.
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept {
    // Only the address is kept, for comparison; the block itself is gone after the next line.
    lastNothrowDelete = block;
    ::operator delete(block);
}

namespace {

using hostsim::Journal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Prints an address as a stream does. The comparisons hold only while the journal writes its
// pointers in the same form.
std::string pointerText(const void* address) {
    std::ostringstream text;
    text << address;
    return text.str();
}

// Where the library's exported table lives, as the host resolves it.
const void* tableAddress(const char* symbol) {
    // A symbol that cannot be found becomes a null address in the expected text, so the empty
    // result is never dereferenced.
    const auto table = tavotest::exportedObject(symbol);
    return table ? table->address : nullptr;
}

// The four entries one GetInstance call must leave, in order. Tests compare the whole list, so a
// swapped, missing or extra call fails.
std::vector<std::string> expectedInstalls() {
    return {
        "SetCecKeyTableFromTvtoDev(" + pointerText(tableAddress("stCecKeyFromTvtoDevCustomerTable")) + ")",
        "SetCecKeyTableFromDevtoTv(" + pointerText(tableAddress("stCecKeyFromDevtoTvCustomerTable")) + ")",
        "SetLanguageCodeTable(" + pointerText(tableAddress("stISO639_2_LanguageCode_CustomerTable")) + ")",
        "SetCecKeyTableFromDevtoInputDeviceKey(" +
            pointerText(tableAddress("stCECRxRCCommandCustomerTable")) + ")",
    };
}

// Each test starts without a CEC customer (as the process does) and in a fresh host.
class CecCustomer : public ::testing::Test {
protected:
    // Discards the object both when a test starts and when it ends, even if an assertion returns
    // early.
    struct NoInstance {
        NoInstance() { discard(); }
        ~NoInstance() { discard(); }
        // A copy's destructor would discard the instance a second time, possibly in the middle of
        // a test.
        NoInstance(const NoInstance&) = delete;
        NoInstance& operator=(const NoInstance&) = delete;
        static void discard() {
            delete Tavo_CEC_Customer::m_pInstance;
            // Without this reset the next discard would delete the same object again, and
            // GetInstance would hand out a dangling pointer.
            Tavo_CEC_Customer::m_pInstance = nullptr;
        }
    };

    // Declared before the host, so an old object is gone before the fresh host is made. At the end
    // the order reverses: the host goes first, then the object.
    NoInstance noInstance_;
    hostsim::HostSim sim_;
};

struct TableBytes {
    const char* symbol;
    std::vector<unsigned char> bytes;
};

// Reads the exported objects directly and needs neither the host nor an instance, hence no
// fixture.
TEST(CecTables, HoldExactlyTheirRowsBytes) {
    const std::vector<TableBytes> tables = {
        {"stCecKeyFromTvtoDevCustomerTable", {0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {"stCecKeyFromDevtoTvCustomerTable", {0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {"stISO639_2_LanguageCode_CustomerTable", {' ', ' ', ' ', 0, 0xFF, 0xFF, 0, 0}},
        {"stCECRxRCCommandCustomerTable", {}},
    };
    for (const auto& expected : tables) {
        SCOPED_TRACE(expected.symbol);
        const auto table = tavotest::exportedObject(expected.symbol);
        ASSERT_TRUE(table.has_value());
        // Must stop the test on a mismatch, before the bytes are read by that size. The last table
        // is expected to have size zero, so nothing is read from it.
        ASSERT_EQ(table->size, expected.bytes.size());
        const auto* bytes = static_cast<const unsigned char*>(table->address);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + table->size), expected.bytes);
    }
}

TEST_F(CecCustomer, FirstGetInstanceBuildsTheServiceThenInstallsTheFourTablesInOrder) {
    Tavo_CEC_Customer* cec = Tavo_CEC_Customer::GetInstance();

    ASSERT_NE(cec, nullptr);
    EXPECT_EQ(Tavo_CEC_Customer::m_pInstance, cec);
    // The base class constructor logs first; a table installed before it ran would break the
    // order.
    std::vector<std::string> expected = {"Tavo_CEC()"};
    for (auto& install : expectedInstalls()) expected.push_back(install);
    EXPECT_EQ(Journal::entries(), expected);
}

TEST_F(CecCustomer, LaterGetInstanceReturnsTheSameObjectAndInstallsTheTablesAgain) {
    Tavo_CEC_Customer* first = Tavo_CEC_Customer::GetInstance();

    for (int call = 0; call < 2; ++call) {
        // Cleared on each pass, so the comparison sees one call alone. No constructor entry may
        // appear, which shows that the object is reused.
        Journal::clear();
        EXPECT_EQ(Tavo_CEC_Customer::GetInstance(), first);
        EXPECT_EQ(Journal::entries(), expectedInstalls());
    }
}

TEST_F(CecCustomer, HostReadsEveryCustomerTableAsEmpty) {
    Tavo_CEC_Customer::GetInstance();

    const hostsim::CecState& host = hostsim::cec();
    // The pointers are checked first because a table that is installed but has no rows differs
    // from one that was never installed.
    ASSERT_NE(host.keyTableFromTvtoDev, nullptr);
    ASSERT_NE(host.keyTableFromDevtoTv, nullptr);
    ASSERT_NE(host.languageCodeTable, nullptr);
    ASSERT_NE(host.inputDeviceKeyTable, nullptr);
    EXPECT_THAT(hostsim::keyRowsFromTvtoDev(), IsEmpty());
    EXPECT_THAT(hostsim::keyRowsFromDevtoTv(), IsEmpty());
    EXPECT_THAT(hostsim::languageCodeRows(), IsEmpty());
    EXPECT_THAT(hostsim::inputDeviceKeyRows(), IsEmpty());
}

TEST_F(CecCustomer, ReceivedMessageHookPrintsItsNameAndLeavesTheMessageToTheHost) {
    // Called through the base class, as a host would, so the customer's override must be the one
    // reached.
    Tavo_CEC& cec = *Tavo_CEC_Customer::GetInstance();
    Journal::clear();
    ST_CEC_MSG message{};
    message.u8Opcode = 0x44;

    testing::internal::CaptureStdout();
    cec.processRxCmdCustomer(message);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tavo_CEC_Customer::processRxCmdCustomer()\n");
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

TEST_F(CecCustomer, BypassHookPrintsItsNameAndAnswersNoBypassOnEveryCall) {
    Tavo_CEC& cec = *Tavo_CEC_Customer::GetInstance();
    Journal::clear();

    for (int call = 0; call < 3; ++call) {
        // Captured separately for each call, so the line must appear once every time and not just
        // on the first.
        testing::internal::CaptureStdout();
        EXPECT_EQ(cec.GetCustomerByPassCECCmdStatus(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Tavo_CEC_Customer::GetCustomerByPassCECCmdStatus()\n");
    }
    EXPECT_THAT(Journal::entries(), IsEmpty());
}

TEST_F(CecCustomer, ThrowingConstructionFreesTheBlockAndLeavesNoInstance) {
    hostsim::cec().constructorThrows = true;

    EXPECT_THROW(Tavo_CEC_Customer::GetInstance(), std::runtime_error);
    EXPECT_EQ(Tavo_CEC_Customer::m_pInstance, nullptr);
    // Rules out two untouched null records, which would compare equal on the next line.
    EXPECT_NE(lastNothrowNew.load(), nullptr);
    EXPECT_EQ(lastNothrowDelete.load(), lastNothrowNew.load());
    // The constructor logs before it throws, and no table may be installed after that.
    EXPECT_THAT(Journal::entries(), ElementsAre("Tavo_CEC()"));

    hostsim::cec().constructorThrows = false;
    // A later call must build normally, so the failed attempt may leave nothing behind that blocks
    // it.
    EXPECT_NE(Tavo_CEC_Customer::GetInstance(), nullptr);
}

// The block runs in a child process, so neither the allocation failure left switched on nor the
// redirected output reaches the other tests.
TEST_F(CecCustomer, FailedAllocationPrintsTheAssertLineAndAborts) {
    // The line goes to standard output; the death test reads standard error.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            failNothrowNew = true;
            Tavo_CEC_Customer::GetInstance();
        },
        "ASSERT FAIL: \\./src/Tavo_CEC_Customer static Tavo_CEC_Customer\\* "
        "Tavo_CEC_Customer::GetInstance\\(\\) 257\n");
}

}  // namespace
