#pragma once

#include <termios.h>

// The console's terminal settings, kept apart from the receive loop: termios is the
// part whose mistakes only show on the wire (a 0x0D turned into 0x0A, an XOFF byte
// swallowed, a frame echoed back to the station), and what set-up changes must be put
// back exactly at exit. Keeping both here lets the two be read side by side.
class SerialLineMode {
public:
    // Saves the line's attributes, then makes it raw for the factory frames at 115200
    // baud. Only the flags that would alter or echo frame bytes are cleared; control
    // flags and VMIN/VTIME stay as the device had them.
    void enter(int fd);
    // Puts back the attributes saved by enter, at once.
    void restore(int fd) const;

private:
    termios saved_{};
};
