/*
 * Gives the factory tests their temporary folders, whole-file reads and writes, counts of the
 * process's threads and descriptors, and a customer object that has settled. The counts come from
 * listing folders under /proc/self, so they work only where Linux provides them. makeCustomer
 * combines the thread count with waitUntil to return only after the thread started by construction
 * has ended.
 */
#include "factory_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "hostsim/Journal.h"

namespace factorytest {
namespace {

// Never throws: a folder that cannot be opened counts as 0, and an error midway ends the count
// there.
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

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-factory-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error is dropped because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushed here because the stream's destructor would hide a failed write.
    if (!out.flush()) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int threadCount() { return entriesIn("/proc/self/task"); }
// The listing's own descriptor is counted too, the same on every call.
int openFdCount() { return entriesIn("/proc/self/fd"); }

// The condition is tested before the deadline, so it runs at least once even with a zero limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::unique_ptr<Tavo_Factory_Mode_Customer> makeCustomer() {
    const int threadsBefore = threadCount();
    auto customer = std::make_unique<Tavo_Factory_Mode_Customer>();
    // Assumes no other thread starts or ends meanwhile.
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; }))
        << "the MAC check thread did not end";
    return customer;
}

// With five entries and n = 2 it returns the last three.
std::vector<std::string> journalAfter(std::size_t n) {
    const auto entries = hostsim::Journal::entries();
    if (n >= entries.size()) return {};
    return {entries.begin() + static_cast<std::ptrdiff_t>(n), entries.end()};
}

}  // namespace factorytest
