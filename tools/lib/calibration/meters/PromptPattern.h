#pragma once

#include <string>

#include "Meter.h"

// The pattern shown by a person: asks on the terminal for a field of the level and
// waits for Enter. A person takes the time they need, so there is no time limit.
class PromptPattern : public PatternGenerator {
public:
    explicit PromptPattern(std::string terminal = "/dev/tty");
    void show(double level) override;
    void showPrimary(PanelField::Primary primary) override;

private:
    void ask(const std::string& field);

    std::string terminal_;
};
