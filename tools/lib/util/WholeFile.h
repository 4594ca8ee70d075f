#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// An output file of the tools (a report, a plot, a CSV, a learn file), written whole
// or not at all: through a temporary file beside it (NAME.tavo-XXXXXX), synced, renamed
// over it, and its folder synced, so that a reader never sees half a file and a crash
// never leaves one cut short.
//
// An output is a regular file or a new name in an existing folder. A symbolic link is
// followed to one of those, and the file is written beside the link's final target, so
// that the link stays a link. Anything else (a device, a FIFO, a folder, a socket) is
// refused, for renaming over it would put a file in its place. A new file gets 0666
// less the umask; a file replaced keeps its mode.
class WholeFile {
public:
    // An output of one run, as its command line names it: "--report" and the path.
    struct Output {
        std::string option;
        std::string path;
    };

    // Proves each output fit before any work whose result it is to hold: its kind, and
    // its folder taking files (a temporary made and removed again); and that no two name
    // one file, directly or through links, for the one written last would replace the
    // other. Throws WholeFileError (Unfit), its message led by the option.
    static void check(const std::vector<Output>& outputs);
    // Where path's content goes: path itself, or the final target of the links it is.
    // Throws WholeFileError (Unfit).
    static std::string target(const std::string& path);
    // Writes content whole at path, first removing what a write of the same file that
    // was killed left behind (its temporaries, no other file). Throws WholeFileError
    // naming path: Unfit, or Failed when the file could not be written whole; path is
    // then as it was, and no temporary is left.
    static void write(const std::string& path, const std::string& content);
};

// What() names the path: "r.json: is a FIFO", "cannot write r.json: No space left on device".
class WholeFileError : public std::runtime_error {
public:
    // Unfit: the path is no place for an output; Failed: the write itself failed.
    enum class Kind { Unfit, Failed };
    WholeFileError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};
