/*
 * Turns script text into a list of checked requests, then performs them on a station and compares
 * how each one ends with what its line expects. Loading takes in the whole text first and gathers
 * the problems of the bad lines into one error, so there is nothing to run until the full script
 * has parsed. Running walks the list in order, and the first mismatch fixes the status returned.
 * One table of outcome names serves the parsing of expectations, the reports and the log records.
 */
#include "StationScript.h"

#include <array>
#include <sstream>
#include <string_view>

#include "CommandTable.h"
#include "InputFile.h"

namespace {

struct OutcomeName {
    std::string_view name;
    ExitStatus status;
};

// The outcomes a script line can expect. A status without a row here, such as Interrupted, is
// reported as "failure" by nameOf and cannot be named after "expect".
constexpr std::array outcomeNames{
    OutcomeName{"ok", ExitStatus::Done},
    OutcomeName{"refused", ExitStatus::Refused},
    OutcomeName{"silence", ExitStatus::NoReply},
    OutcomeName{"unexpected", ExitStatus::UnexpectedReply},
};

std::string_view nameOf(ExitStatus status) {
    for (const auto& outcome : outcomeNames) {
        if (outcome.status == status) return outcome.name;
    }
    return "failure";
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

}  // namespace

StationScript StationScript::load(const std::string& path, std::istream& in, const StationSecrets& secrets) {
    const std::string name = path == "-" ? "(standard input)" : path;
    std::string text;
    try {
        text = path == "-" ? InputFile::readStandardInput(in, name) : InputFile::read(path);
    } catch (const InputFileError& error) {
        // A nonzero signal means the wait was cut short by a stop, which must keep its own exit
        // status and not pass for a usage error.
        if (error.signal() != 0) throw StationError(ExitStatus::Interrupted, "interrupted");
        throw StationError(ExitStatus::Usage, error.what());
    }
    std::istringstream lines(text);
    return read(lines, name, secrets);
}

StationScript StationScript::read(std::istream& in, const std::string& name, const StationSecrets& secrets) {
    StationScript script;
    script.path_ = name;
    std::string problems;
    unsigned number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        // getline removes only the newline. A carriage return left from a CRLF ending would make a
        // blank line look like a statement, since the search below skips only spaces and tabs.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#') continue;
        try {
            // The number also counts blank lines and comments, so it matches the line in the file;
            // the text is kept without its indentation.
            script.statements_.push_back(parseStatement(number, text.substr(first), secrets));
        } catch (const StationError& error) {
            problems +=
                (problems.empty() ? "" : "\n") + name + ":" + std::to_string(number) + ": " + error.what();
        }
    }
    if (!problems.empty()) throw StationError(ExitStatus::Usage, problems);
    // A script that sends nothing would pass without testing anything.
    if (script.statements_.empty()) {
        throw StationError(ExitStatus::Usage,
                           name + ": no commands to run (only blank lines and comments, or nothing)");
    }
    return script;
}

StationScript::Statement StationScript::parseStatement(unsigned number, const std::string& text,
                                                       const StationSecrets& secrets) {
    std::vector<std::string> words = wordsOf(text);
    ExitStatus expected = ExitStatus::Done;
    if (words[0] == "expect") {
        const OutcomeName* outcome = nullptr;
        for (const auto& candidate : outcomeNames) {
            // The size test lets a bare "expect" fall through to the same error as an unknown
            // outcome name, without reading a second word that is not there.
            if (words.size() > 1 && words[1] == candidate.name) outcome = &candidate;
        }
        if (!outcome) {
            throw StationError(ExitStatus::Usage,
                               "expect takes ok, refused, silence or unexpected, then a subcommand");
        }
        expected = outcome->status;
        // "expect refused X" becomes just X. After "expect ok" alone no word is left, which is why
        // the test for "run" first asks whether the list is empty.
        words.erase(words.begin(), words.begin() + 2);
    }
    if (!words.empty() && words[0] == "run")
        throw StationError(ExitStatus::Usage, "run cannot be used in a script");
    return Statement{number, text, CommandTable::parse(words, secrets), expected};
}

ExitStatus StationScript::run(Station& station, bool keepGoing, std::ostream& out, std::ostream& err,
                              JsonLog* log, const std::string& set) const {
    ExitStatus result = ExitStatus::Done;
    for (const auto& statement : statements_) {
        out << "line " << statement.number << ": " << statement.text << "\n";
        Outcome outcome = station.perform(statement.request);
        if (log) {
            // Written before the comparison below, so a line that misses its expectation is logged
            // even when it ends the run.
            nlohmann::json record = JsonLog::ending(outcome.status, outcome.problem);
            record["line"] = statement.number;
            record["text"] = statement.text;
            record["expected"] = nameOf(statement.expected);
            record["as_expected"] = outcome.status == statement.expected;
            log->write(set, "line", std::move(record));
        }
        if (outcome.status == statement.expected) {
            if (statement.expected != ExitStatus::Done)
                out << "as expected (" << nameOf(statement.expected) << ")\n";
            continue;
        }
        err << path_ << ":" << statement.number << ": " << statement.text << ": "
            << (outcome.problem.empty() ? std::string(nameOf(outcome.status)) : outcome.problem)
            << "; expected " << nameOf(statement.expected) << "\n";
        if (result == ExitStatus::Done) {
            // A success against an expected failure cannot be returned as Done, which would read
            // as a pass. Since a mismatch therefore never leaves Done in result, the test above
            // also keeps later mismatches from replacing the first.
            result = outcome.status == ExitStatus::Done ? ExitStatus::UnexpectedReply : outcome.status;
        }
        if (!keepGoing) break;
    }
    return result;
}
