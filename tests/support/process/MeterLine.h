#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace toolstest {

using namespace std::chrono_literals;

// A plain client of a simulator's meter socket: one request a line, one answer a line.
class MeterLine {
public:
    // Throws std::runtime_error when nothing listens at path.
    explicit MeterLine(const std::string& path);
    ~MeterLine();
    MeterLine(const MeterLine&) = delete;
    MeterLine& operator=(const MeterLine&) = delete;

    void send(const std::string& request);
    // The next answer, without its line end; nothing when none came within the limit.
    std::optional<std::string> answer(std::chrono::milliseconds limit = 5s);
    std::optional<std::string> exchange(const std::string& request);

private:
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace toolstest
