#pragma once

#include <cstdint>
#include <string>

// The shapes of the set's replies; the station reads exactly one of them per command.
enum class ReplyShape {
    Ack,                // "ACK\n", or "NAK\n"
    AckNumber,          // "ACK n\n" with n the request's number, or "NAK\n"
    WhiteBalanceWords,  // "a b c d e f \n" then "ACK\n"
    Unlock,             // "NAK\n" (the dispatcher's answer once unlocked), or a challenge reply
    Challenge,          // 38 bytes, then "NAK\n" when the set is unlocked
    Raw,                // anything, until the wire is quiet
};

// Whether a command that failed may be sent again, once the set has answered: only
// when sending it twice leaves the set as sending it once does (CommandTable.cpp gives
// each command's rule and why).
enum class Repetition {
    Never,
    Safe,         // after a NAK, a reply of no known shape or a silence
    WhileLocked,  // the unlock: after a damaged answer, while the set has not answered it
};

// One command for the set, ready to send.
struct Request {
    std::string frame;
    ReplyShape shape = ReplyShape::Ack;
    std::uint8_t number = 0;  // the number an AckNumber reply carries; the challenge number
    bool secret = false;      // the frame carries the unlock value: never shown
    std::string command{};    // the subcommand as written ("wb-set 3 2 5 2040"), for records
    Repetition repetition = Repetition::Never;
};
