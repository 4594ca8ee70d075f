#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "CommandRepeater.h"
#include "KnownWords.h"
#include "Station.h"
#include "StationError.h"
#include "StationSecrets.h"
#include "WhiteBalanceLink.h"

// The calibration's view of a set, spoken over the station's session: each call is one
// factory command, built from its values by the command table, sent and read to the
// end of its reply; the words read come back as the session's numbers. A command that
// does not end in ACK (a NAK, a silence, a reply of no known shape, a failed port or a
// stop signal) throws LinkError naming the command; failure() then says how it ended,
// as the station's exit status.
//
// No reply is believed unchecked. A reply that is not exactly one of its command's
// forms (a wb-read's words beyond what a set holds among them) throws WireFault, and so
// does a wb-read that contradicts what the link knows of the words (KnownWords.h): a
// word it set outright reads back as it was set. A wb-read of words not all known is
// confirmed by a second one, and the two must agree. Each of those faults ends as a
// reply of no known shape does (UnexpectedReply).
//
// A command that fails is sent again as its rule allows (CommandRepeater.h), and a
// wb-read that fails its checks is read again, at most CommandRepeater::attempts times
// in all; notice is told of each repetition. What still fails after them is the wire's
// fault (wireFailed) unless the set refused it every time, or a locked set was silent.
class StationLink : public WhiteBalanceLink {
public:
    StationLink(Station& station, const StationSecrets& secrets, CommandRepeater::Notice notice = {});

    // Sends the unlock value; an unlocked set answers it as it does when locked.
    void unlock();

    void selectSource(unsigned choice) override;
    void selectColourTemperature(unsigned choice) override;
    whitebalance::Words readWords() override;
    void setWord(unsigned sourceChoice, unsigned temperatureChoice, unsigned word,
                 std::uint16_t value) override;

    // How the last failed command ended; empty while every command succeeded.
    std::optional<ExitStatus> failure() const { return failure_; }
    // Whether the last failed command failed on the wire after its repetitions.
    bool wireFailed() const { return wireFailed_; }
    // Whether the last failed command found the set gone: silent after it had answered,
    // its port failed, or its reply held the console's start line, which a set writes
    // as it starts again (SetReturn.h).
    bool setLost() const;
    // Whether that reply held the start line.
    bool setRestarted() const { return restarted_; }
    // How the last failed command ended, for a person; empty while none failed.
    const std::string& failedBecause() const { return failedBecause_; }
    // The repetitions of the whole session, and those while a colour temperature (as
    // colour-temp N takes it) was chosen or written.
    unsigned repetitions() const { return repetitions_; }
    unsigned repetitionsAt(unsigned temperatureChoice) const;

private:
    // Builds the request and performs it; a value the command table refuses fails as
    // the command would.
    // The repetitions count towards the colour temperature given.
    Outcome perform(const std::function<Request()>& build, std::optional<unsigned> temperature);
    // Why a wb-read's words are not to be believed: they contradict what is known, or a
    // second read gives others; none when they stand.
    std::optional<std::string> unconfirmed(const Outcome& read);
    void count(unsigned repetitions, std::optional<unsigned> temperature);
    // The source and colour temperature a wb-read reads: known once both were chosen.
    std::optional<KnownWords::Place> here() const;
    [[noreturn]] void wireFault(const std::string& message);

    const StationSecrets& secrets_;
    CommandRepeater repeater_;
    std::optional<ExitStatus> failure_;
    bool wireFailed_ = false;
    bool restarted_ = false;
    std::string failedBecause_;
    unsigned repetitions_ = 0;
    std::array<unsigned, factoryprotocol::colourTemperatureOfChoice.size()> repetitionsAt_{};
    std::optional<unsigned> source_;
    std::optional<unsigned> temperature_;
    KnownWords known_;
};
