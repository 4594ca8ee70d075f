#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LineFaults.h"
#include "LockFile.h"
#include "WireFaultPlan.h"
#include "WirePacer.h"

// The simulated TV's serial line: two pseudo-terminals with the simulator relaying
// bytes between their master ends. The console's terminal end is linked at the
// console's device path; the station's terminal end is a serial device of its own
// that any serial program can open, close and reopen. The simulator keeps both
// terminal ends open itself, so a program closing its end never hangs up the line
// and the line's settings outlive every user. Paced at wire speed, the relay carries
// each direction's bytes no faster than the factory line's UART would. With faults
// asked for, each direction's bytes pass through them before they go on the wire; an
// unplug takes the station's end away (its link and its terminal) for a while and
// then makes it anew at the same link.
class VirtualLine {
public:
    // Throws std::runtime_error when a pseudo-terminal cannot be made or a link
    // cannot be placed: a link goes only into a folder that exists, and an existing
    // file at a link path is replaced only when it is a symbolic link left by a
    // simulator that has ended; anything else is refused. A station link is held with
    // a lock file beside it (PATH.lock) while the line lives, so a second simulator
    // never takes over a live simulator's station link. With wirePacing, bytes cross
    // the line no faster than the factory line carries them. A plan that unplugs
    // needs a station link: a terminal's own path does not come back.
    VirtualLine(std::string consolePath, std::string stationLink, bool wirePacing,
                const WireFaultPlan& faults);
    ~VirtualLine();
    VirtualLine(const VirtualLine&) = delete;
    VirtualLine& operator=(const VirtualLine&) = delete;

    // What a station opens: the station link when one was asked for, else the
    // terminal's own path.
    const std::string& stationPort() const;

    // Waits until the console has written text on its end. The text is consumed
    // unless passOn: the start line the console writes when its loop begins reaches
    // the station only when the set is to announce its start. False when it did not
    // come in time.
    bool awaitConsoleText(const std::string& text, std::chrono::milliseconds limit, bool passOn);

    // Relays bytes both ways until one of the descriptors becomes readable; returns
    // its index in watched. Throws std::runtime_error when the line fails.
    std::size_t relayUntilReadable(const std::vector<int>& watched);

    // The current settings of the console's end of the line.
    termios consoleSettings() const;

private:
    struct Terminal {
        int master = -1;
        int slave = -1;
        std::string path;
    };

    static void openTerminal(Terminal& terminal);
    static void closeTerminal(Terminal& terminal);
    static void requireFolderOf(const std::string& link);
    static void placeLink(const std::string& link, const std::string& target);
    static void removeLink(const std::string& link, const std::string& target);
    void release();
    // Moves what each master has to say towards the other one, over its wire; bytes
    // a side cannot take yet wait in its queue.
    void relay(short consoleEvents, short stationEvents);
    // Puts the console's bytes through the faults onto the wire to the station.
    void sendTowardsStation(const std::string& bytes, WirePacer::Clock::time_point now);
    void unplugWhenStruck(WirePacer::Clock::time_point now);
    void replugWhenDue(WirePacer::Clock::time_point now);
    bool unplugged() const { return pluggedBackAt_.has_value(); }
    // Wakes the relay when the next byte on either wire ends, a stall ends or the
    // station's end comes back.
    void armWireTimer();

    Terminal console_;
    Terminal station_;
    std::string consolePath_;
    std::string stationLink_;
    std::string stationPort_;
    std::unique_ptr<LockFile> stationLock_;
    WirePacer toConsoleWire_;
    WirePacer toStationWire_;
    LineFaults faults_;
    std::optional<WirePacer::Clock::time_point> pluggedBackAt_;
    int wireTimer_ = -1;
    // What the console wrote before the relay began, for the station.
    std::string consoleText_;
    std::string toConsole_;
    std::string toStation_;
};
