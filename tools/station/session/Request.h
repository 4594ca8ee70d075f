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

// One command for the set, ready to send.
struct Request {
    std::string frame;
    ReplyShape shape = ReplyShape::Ack;
    std::uint8_t number = 0;  // the number an AckNumber reply carries; the challenge number
    bool secret = false;      // the frame carries the unlock value: never shown
    std::string command{};    // the subcommand as written ("wb-set 3 2 5 2040"), for records
};
