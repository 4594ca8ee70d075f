#include "SetReturn.h"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>

#include "CommandTable.h"
#include "FactoryProtocol.h"
#include "IsoTime.h"
#include "ReplyReader.h"
#include "SerialPort.h"
#include "StopSignal.h"

namespace {

[[noreturn]] void interrupted() { throw StationError(ExitStatus::Interrupted, "interrupted"); }

bool holdsStartLine(const std::string& bytes) {
    return bytes.find(factoryprotocol::startLine) != std::string::npos;
}

}  // namespace

SetReturn::SetReturn(std::string port, unsigned baud, const StationSecrets& secrets, Station::Options session)
    : port_(std::move(port)), baud_(baud), secrets_(secrets), session_(session) {
    // The probe's replies are its own business, not the person's.
    session_.verbose = false;
}

std::optional<SetReturn::Back> SetReturn::await(std::chrono::seconds wait) {
    const auto start = Port::Clock::now();
    const auto deadline = start + wait;
    bool portWent = false;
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
        bool restarted = false;
        bool back = false;
        try {
            back = answers(*port, restarted);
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
            return Back{restarted  ? "restarted"
                        : portWent ? "port back"
                                   : "answered again",
                        IsoTime::now(), waited};
        }
    }
    return std::nullopt;
}

bool SetReturn::answers(Port& port, bool& restarted) const {
    // What came before the probe (a start line) is read before the probe drops it.
    ReplyReader before(port, ReplyReader::quietGap);
    before.awaitAnything();
    restarted = holdsStartLine(before.received());
    if (restarted) return true;
    std::ostream nowhere(nullptr);
    Station station(port, secrets_, session_, nowhere);
    const Outcome probe = station.perform(CommandTable::unlock(secrets_));
    restarted = holdsStartLine(probe.reply);
    return restarted || probe.status == ExitStatus::Done;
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
