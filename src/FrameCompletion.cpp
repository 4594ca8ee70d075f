#include "FrameCompletion.h"

#include "FactoryProtocol.h"

using factoryprotocol::announcedLength;
using factoryprotocol::marker;

FrameCompletion::Verdict FrameCompletion::afterRead(const unsigned char* buffer, std::size_t added,
                                                    Clock::time_point now) {
    const std::size_t have = held_ + added;
    held_ = 0;
    const std::size_t length = announcedLength(buffer[0]);
    // The reader looks at the marker before the header; without a delivered byte 1
    // it would judge a stale one.
    if (length == 0) return have >= 2 ? Verdict::Examine : Verdict::Drop;
    if (have >= length) return Verdict::Examine;
    // A wrong marker can never become a good frame: the reader passes over it silently.
    if (have >= 2 && buffer[1] != marker) return Verdict::Examine;
    held_ = have;
    lastRead_ = now;
    return Verdict::Wait;
}

bool FrameCompletion::expire(Clock::time_point now) {
    if (held_ == 0 || now - lastRead_ < gap) return false;
    held_ = 0;
    return true;
}
