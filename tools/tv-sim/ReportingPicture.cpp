/*
 * Brackets each factory command between two captures of the host's state and prints what changed,
 * then saves the white-balance words if the command stored some.
 */
#include "ReportingPicture.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "HostPictureState.h"
#include "hostsim/ChangeLog.h"

void ReportingPicture::WhiteBalance_Debug(unsigned char* frame) {
    if (!unlockTold_) {
        unlockTold_ = true;
        std::puts("factory commands unlocked");
    }
    const HostPictureState before = HostPictureState::capture();
    // Emptied before the command runs, so that take returns this command's changes without earlier
    // ones.
    hostsim::ChangeLog::clear();
    Tavo_Picture_Customer::WhiteBalance_Debug(frame);
    const auto changes = hostsim::ChangeLog::take();
    for (const auto& line : before.describeChangesTo(HostPictureState::capture(), changes)) {
        std::puts(line.c_str());
    }
    // One save follows the command, however many word changes it logged.
    const bool wordsStored =
        std::any_of(changes.begin(), changes.end(), [](const hostsim::HostChange& change) {
            return change.kind == hostsim::HostChange::Kind::WhiteBalanceWords;
        });
    if (wordsStored) saveWords();
}

// The console goes on when the words cannot be kept, as a set whose flash fails does;
// the failure is told.
void ReportingPicture::saveWords() const {
    // Null until keepWordsIn has been called; the words are then not saved.
    if (storedWords_ == nullptr) return;
    try {
        storedWords_->save();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tavo-tv-sim: %s\n", failure.what());
    }
}
