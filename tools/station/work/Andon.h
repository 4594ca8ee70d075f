#pragma once

#include <chrono>
#include <string>

// A fixture's lamp (or a line controller's hook): "command:CMD", run as
// /bin/sh -c 'CMD "$@"' andon FIXTURE SERIAL VERDICT REASON with the same four in the
// environment (TAVO_FIXTURE, TAVO_SERIAL, TAVO_VERDICT, TAVO_REASON), so that nothing a
// set or a scanner sent ever becomes the command's text. It is killed when it takes
// longer than limit.
class Andon {
public:
    static constexpr std::chrono::seconds limit{5};

    explicit Andon(const std::string& spec);

    // Runs the command to its end; returns what went wrong, empty when nothing did.
    std::string signal(const std::string& fixture, const std::string& serial, const std::string& verdict,
                       const std::string& reason) const;

private:
    std::string command_;
};
