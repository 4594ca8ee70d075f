/*
 * Helpers for the factory mode tests: file access, descriptor counting, bounded waiting and
 * journal lookup. makeCustomer builds on the waiting helper, holding the test back until the
 * customer's background thread has met the given condition.
 */
#include "FactoryCustomer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "hostsim/Journal.h"

namespace factorytest {
namespace {

// Errors go into error instead of being thrown, and a folder that cannot be opened counts as 0.
int entriesIn(const char* folder) {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushed before the check, because a write error can stay hidden while the bytes are still
    // buffered.
    if (!out.flush()) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An empty file gives an empty string, so the two cases can be told apart.
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing's own descriptor is counted too, the same on every call.
int openFdCount() { return entriesIn("/proc/self/fd"); }

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool journalHas(const std::string& entry) {
    const auto entries = hostsim::Journal::entries();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

std::unique_ptr<Tavo_Factory_Mode_Customer> makeCustomer(const std::function<bool()>& macCheckDone) {
    auto customer = std::make_unique<Tavo_Factory_Mode_Customer>();
    // A timeout fails the test but does not end it, so the customer is still returned.
    EXPECT_TRUE(waitUntil(macCheckDone)) << "the MAC check thread did not finish";
    return customer;
}

}  // namespace factorytest
