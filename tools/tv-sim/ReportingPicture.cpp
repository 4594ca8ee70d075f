/*
 * Wraps each factory command in two captures of the host's state and prints the differences. The
 * change log is cleared just before the command, so what is taken afterwards belongs to it.
 */
#include "ReportingPicture.h"

#include <cstdio>

#include "HostPictureState.h"
#include "hostsim/ChangeLog.h"

void ReportingPicture::WhiteBalance_Debug(unsigned char* frame) {
    if (!unlockTold_) {
        unlockTold_ = true;
        std::puts("factory commands unlocked");
    }
    const HostPictureState before = HostPictureState::capture();
    hostsim::ChangeLog::clear();
    Tavo_Picture_Customer::WhiteBalance_Debug(frame);
    const auto changes = hostsim::ChangeLog::take();
    for (const auto& line : before.describeChangesTo(HostPictureState::capture(), changes)) {
        std::puts(line.c_str());
    }
}
