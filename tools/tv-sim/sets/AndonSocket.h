#pragma once

#include <string>
#include <vector>

// The fixture's andon as the conveyor hears it: a Unix datagram socket in the fixture
// folder (FOLDER/andon) on which `tavo-tv-sims --release FOLDER` tells that the
// station is done with the set there. A datagram is taken whole or not at all, so a
// release never arrives half, and the sender needs no answer: it was delivered.
class AndonSocket {
public:
    // What the station's andon passed on about the set it releases.
    struct Release {
        std::string serial;
        std::string verdict;
        std::string reason;
    };

    // Listens at FOLDER/andon, replacing a socket an ended conveyor left. Throws
    // std::system_error (or std::runtime_error for a path too long for a socket).
    explicit AndonSocket(const std::string& folder);
    ~AndonSocket();
    AndonSocket(const AndonSocket&) = delete;
    AndonSocket& operator=(const AndonSocket&) = delete;

    int fd() const { return fd_; }
    // The releases that have come; a datagram that is not a release is left out.
    std::vector<Release> take();

    // Tells the conveyor listening at FOLDER/andon; the reason it could not, or empty.
    static std::string send(const std::string& folder, const Release& release);

private:
    std::string path_;
    int fd_ = -1;
};
