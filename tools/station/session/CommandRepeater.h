#pragma once

#include <functional>
#include <string>

#include "Request.h"
#include "Station.h"

// Sends a command again after a failure the wire may have caused, as far as its rule in
// the command table allows (Request::repetition), at most `attempts` times in all. A
// Safe command is sent again after a NAK (a frame damaged on its way is refused so), a
// reply of no known shape or a silence, but a silence only once the set has answered in
// this session: a locked set's silence is by design. An unlock is sent again only after
// a reply of no known shape or one cut short, never after the set's own answer. The
// station waits for a quiet line before each repetition (Station.h). Each repetition is
// told as one line, "wb-read: repeating (2 of 3): <how the last attempt ended>". What
// ends the last attempt ends the command: the same NAK every time is the set's own
// refusal. Port failures and a stop signal throw, as Station::perform does.
class CommandRepeater {
public:
    static constexpr unsigned attempts = 3;
    using Notice = std::function<void(const std::string& line)>;

    CommandRepeater(Station& station, Notice notice);

    Outcome perform(const Request& request);
    // The repetitions of the last perform.
    unsigned repetitions() const { return repetitions_; }
    // Whether a command that ended so failed on the wire (a reply of no known shape, or
    // a silence of a set that had answered), not by the set's refusal or its lock.
    bool wireFailure(const Outcome& outcome) const;
    // Tells a repetition the caller decided on itself.
    void tell(const std::string& command, unsigned attempt, const std::string& why) const;

private:
    bool mayRepeat(const Request& request, const Outcome& outcome) const;

    Station& station_;
    Notice notice_;
    unsigned repetitions_ = 0;
};
