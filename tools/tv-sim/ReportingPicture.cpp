#include "ReportingPicture.h"

#include <cstdio>

#include "HostPictureState.h"
#include "hostsim/Journal.h"

void ReportingPicture::WhiteBalance_Debug(unsigned char* frame) {
    if (!unlockTold_) {
        unlockTold_ = true;
        std::puts("factory commands unlocked");
    }
    const HostPictureState before = HostPictureState::capture();
    hostsim::Journal::clear();
    Tavo_Picture_Customer::WhiteBalance_Debug(frame);
    for (const auto& line :
         before.describeChangesTo(HostPictureState::capture(), hostsim::Journal::entries())) {
        std::puts(line.c_str());
    }
}
