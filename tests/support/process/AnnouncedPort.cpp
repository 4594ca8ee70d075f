/*
 * Polls a child's standard error every 20 ms for up to a minute.
 */
#include "AnnouncedPort.h"

#include <chrono>
#include <regex>
#include <thread>

namespace toolstest {

int announcedPort(ChildProcess& tool, const std::string& saying) {
    using namespace std::chrono_literals;
    const std::regex said(saying + R"(http://127\.0\.0\.1:([0-9]+)/)");
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline;) {
        std::smatch found;
        const std::string err = tool.errorOutput();
        if (std::regex_search(err, found, said)) return std::stoi(found[1]);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

}  // namespace toolstest
