/*
 * Performs a request on the station and sends it again while the outcome and the request's
 * repetition rule allow, up to a fixed number of attempts. The last outcome is returned whether it
 * succeeded or not, and the notice hears of each repetition before it is made.
 */
#include "CommandRepeater.h"

#include <utility>

CommandRepeater::CommandRepeater(Station& station, Notice notice)
    : station_(station), notice_(std::move(notice)) {}

Outcome CommandRepeater::perform(const Request& request) {
    repetitions_ = 0;
    for (unsigned attempt = 1;; ++attempt) {
        Outcome outcome = station_.perform(request);
        if (outcome.status == ExitStatus::Done || attempt == attempts || !mayRepeat(request, outcome))
            return outcome;
        ++repetitions_;
        // The trailing newlines are cut so that the reason ends the notice's single line.
        std::string why = outcome.problem.empty() ? outcome.result : outcome.problem;
        while (!why.empty() && why.back() == '\n') why.pop_back();
        tell(request.command, attempt + 1, why);
    }
}

// Silence counts only if the station has answered or part of a reply came; with neither, nothing
// shows that a set is there, and the request is not repeated.
bool CommandRepeater::wireFailure(const Outcome& outcome) const {
    return outcome.status == ExitStatus::UnexpectedReply ||
           (outcome.status == ExitStatus::NoReply && (station_.answered() || !outcome.reply.empty()));
}

void CommandRepeater::tell(const std::string& command, unsigned attempt, const std::string& why) const {
    if (notice_)
        notice_(command + ": repeating (" + std::to_string(attempt) + " of " + std::to_string(attempts) +
                "): " + why);
}

bool CommandRepeater::mayRepeat(const Request& request, const Outcome& outcome) const {
    switch (request.repetition) {
        case Repetition::Never:
            return false;
        case Repetition::Safe:
            return outcome.status == ExitStatus::Refused || wireFailure(outcome);
        case Repetition::WhileLocked:
            // A well-formed challenge is the set's word that the value is not its own, and
            // a NAK that it is unlocked: only a damaged or cut-short answer is sent again.
            return wireFailure(outcome);
    }
    return false;
}
