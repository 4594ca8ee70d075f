#pragma once

#include "StoredWords.h"
#include "Tavo_Picture_Customer.h"

// The simulated TV's picture service: the customer picture service, telling on
// standard output what each factory command did to the host's state. The dispatcher
// handles every command frame in full on the console thread, so the state before and
// after it brackets exactly one command's changes.
class ReportingPicture : public Tavo_Picture_Customer {
public:
    void WhiteBalance_Debug(unsigned char* frame) override;
    // After each command that stored white-balance words, the words are saved there.
    void keepWordsIn(const StoredWords* words) { storedWords_ = words; }

private:
    // The dispatcher sees no frame before the commands are unlocked, and every one
    // after: its first frame is the one that unlocked them.
    bool unlockTold_ = false;
    const StoredWords* storedWords_ = nullptr;

    void saveWords() const;
};
