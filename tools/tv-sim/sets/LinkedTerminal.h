#pragma once

#include <string>
#include <string_view>

// A pseudo-terminal whose terminal end is reached through a link, as a USB serial
// adapter is through its stable device name. The conveyor holds both ends itself, so
// a program opening, closing and reopening the link never hangs it up, and what is
// written waits for the reader as in an adapter's buffer. The link goes when the
// terminal does (only while it still points at it).
class LinkedTerminal {
public:
    // Throws std::system_error when the terminal cannot be made, or the link placed:
    // an existing file at the link is replaced only when it is a link.
    explicit LinkedTerminal(std::string link);
    ~LinkedTerminal();
    LinkedTerminal(const LinkedTerminal&) = delete;
    LinkedTerminal& operator=(const LinkedTerminal&) = delete;

    const std::string& link() const { return link_; }
    // The conveyor's end: readable when the program at the link wrote something.
    int master() const { return master_; }
    // Writes the bytes towards the program at the link; what its buffer cannot take
    // is dropped, as a device without flow control drops it.
    void send(std::string_view bytes);
    // Reads and drops what the program at the link wrote.
    void discardInput();

private:
    std::string link_;
    std::string path_;
    int master_ = -1;
    int slave_ = -1;
};
