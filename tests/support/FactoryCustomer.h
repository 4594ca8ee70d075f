#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tavo_Factory_Mode_Customer.h"
#include "TempFolder.h"

namespace factorytest {

using namespace std::chrono_literals;

// Writes bytes to path, creating its folders.
void writeFile(const std::string& path, const std::string& bytes);
// The file's bytes, or "<missing>" when it cannot be read.
std::string readFile(const std::string& path);

// Open descriptors of this process, as the kernel lists them.
int openFdCount();

// Polls until the condition holds or the limit passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms);

// True once the journal holds an entry equal to entry.
bool journalHas(const std::string& entry);

// Builds the customer as the host does and waits (bounded) until its MAC check thread
// has made its last host call, so that the thread never runs into the next step of a
// test. The journal's lock orders the thread's work before what the test does next.
// By default that is the one address read of an interface that holds a good address.
std::unique_ptr<Tavo_Factory_Mode_Customer> makeCustomer(const std::function<bool()>& macCheckDone = [] {
    return journalHas("GetEthMacAddress()");
});

}  // namespace factorytest
