#pragma once

#include <chrono>
#include <string>

#include "Meter.h"

// A pattern generator driven by a program: the station runs the command line through
// /bin/sh with the level appended ("CMD 80"), or the primary's name in place of a
// level for a full red, green or blue field ("CMD red"), and takes exit status 0 as
// "shown".
class CommandPattern : public PatternGenerator {
public:
    explicit CommandPattern(std::string commandLine,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void show(double level) override;
    void showPrimary(PanelField::Primary primary) override;

private:
    void run(const std::string& field);

    std::string commandLine_;
    std::chrono::milliseconds timeout_;
};

// A level as the pattern commands and prompts give it: "80", "12.5".
std::string levelText(double level);
