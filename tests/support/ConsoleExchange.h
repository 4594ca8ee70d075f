#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "PtyLine.h"

// The station's side of the console tests: sending so that bytes reach the console in
// reads of their own, and judging silence by what comes before a known answer rather
// than by a timeout.
namespace consoletest {

using namespace std::chrono_literals;

// Polls until the condition holds or the limit passes; returns whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 2000ms);

// Sends bytes as the station and returns once the console has taken them off the line,
// so that whatever is sent next reaches it in a later read.
void sendAlone(tavotest::PtyLine& line, std::string_view bytes);

// Sends bytes and returns the reply of the expected size together with anything the
// console sends after it before its answer to a probe sent next (see below).
std::string replyTo(tavotest::PtyLine& line, std::string_view bytes, std::size_t size);

// Sends bytes, then in a read of its own a frame with a wrong check byte, and returns
// what the console sent before that frame's "NAK\n": empty when it stayed silent.
std::string answerBeforeProbe(tavotest::PtyLine& line, std::string_view bytes);

inline const std::string startLine = "cus uart debug test loop start\n";

// The frame with its check byte off by one bit.
std::string withWrongCheck(std::string good);

// One row of a table of what the station sends in one read and what it hears back.
struct Exchange {
    const char* situation;
    std::string sent;
    std::string answer;
};

}  // namespace consoletest
