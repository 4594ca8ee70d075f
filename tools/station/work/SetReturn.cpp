#include "SetReturn.h"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "CommandTable.h"
#include "FactoryProtocol.h"
#include "IsoTime.h"
#include "ReplyReader.h"
#include "SerialPort.h"
#include "StationError.h"
#include "StopSignal.h"

namespace {

[[noreturn]] void interrupted() { throw StationError(ExitStatus::Interrupted, "interrupted"); }

bool holdsStartLine(const std::string& bytes) {
    return bytes.find(factoryprotocol::startLine) != std::string::npos;
}

}  // namespace

SetReturn::SetReturn(std::string port, unsigned baud, const StationSecrets& secrets,
                     std::chrono::milliseconds timeout)
    : port_(std::move(port)), baud_(baud), secrets_(secrets), timeout_(timeout) {}

std::optional<SetReturn::Back> SetReturn::await(std::chrono::seconds wait, Went went) {
    const auto start = Port::Clock::now();
    const auto deadline = start + wait;
    bool portWent = went.portFailed;
    // Across the attempts: a start line may come in pieces.
    std::string heard = went.restarted ? factoryprotocol::startLine : "";
    while (Port::Clock::now() < deadline) {
        if (StopSignal::received() != 0) interrupted();
        std::unique_ptr<SerialPort> port;
        try {
            port = std::make_unique<SerialPort>(port_, baud_);
        } catch (const StationError&) {
            portWent = true;
            pause(deadline);
            continue;
        }
        bool back = false;
        try {
            back = answers(*port, heard);
        } catch (const StationError& error) {
            if (error.status() == ExitStatus::Interrupted) throw;
            // It hung up again, or is going: the next attempt opens it anew.
            portWent = true;
            pause(deadline);
            continue;
        }
        if (back) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Port::Clock::now() - start);
            const char* how = holdsStartLine(heard) ? "restarted" : portWent ? "port back" : "answered again";
            return Back{how, IsoTime::now(), waited};
        }
    }
    return std::nullopt;
}

bool SetReturn::answers(Port& port, std::string& heard) const {
    ReplyReader before(port, ReplyReader::quietGap);
    before.awaitAnything();
    heard += before.received();
    if (holdsStartLine(heard)) return true;
    const auto sent = port.now();
    port.write(CommandTable::unlock(secrets_).frame, sent + timeout_);
    ReplyReader reply(port, timeout_);
    reply.awaitAnything();
    heard += reply.received();
    // An unlocked set and one the value unlocks answer it alike.
    return holdsStartLine(heard) || reply.received().ends_with(factoryprotocol::nak);
}

void SetReturn::pause(Port::Clock::time_point deadline) {
    const auto left = std::clamp(std::chrono::ceil<std::chrono::nanoseconds>(deadline - Port::Clock::now()),
                                 std::chrono::nanoseconds(0), std::chrono::nanoseconds(retryGap));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec gap{static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
    // The stop signals are unblocked only inside ppoll: one that came before ends it at once.
    ::ppoll(nullptr, 0, &gap, StopSignal::waitMask());
    if (StopSignal::received() != 0) interrupted();
}
