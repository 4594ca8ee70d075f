#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools_child.h"

namespace toolstest {

// tavo-tv-sim of this build running as a child, once it has announced its station
// port and its meter port.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& arguments = {});

    ChildProcess& child() { return child_; }
    const std::string& stationPort() const { return stationPort_; }
    const std::string& meterPort() const { return meterPort_; }
    // Sends the signal and returns the exit status, nothing when it did not end in
    // time; the lines printed meanwhile go to printed when given.
    std::optional<int> stop(int signal = SIGTERM, std::vector<std::string>* printed = nullptr);

private:
    ChildProcess child_;
    std::string stationPort_;
    std::string meterPort_;
};

// A serial program's end of a port: opened raw, as a station opens it.
class SerialPeer {
public:
    explicit SerialPeer(const std::string& path);
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    void send(std::string_view bytes);
    // Reads until count bytes have come or the limit passes; returns what came.
    std::string receive(std::size_t count, std::chrono::milliseconds limit = 2000ms);

private:
    int fd_ = -1;
};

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
