/*
 * Journals each call to the audio-video monitor and does nothing else: the demux is noted by its
 * address, and the sync timeout is always 0.
 */
#include "host/MW_DTV_AVMonitor.h"
#include "hostsim/Journal.h"

using hostsim::Journal;

MW_DTV_AVMonitor::MW_DTV_AVMonitor(HXL_SCALER_WIN window, HXL_DECODER_PATH path, hxl_demux* demux) {
    Journal::call("MW_DTV_AVMonitor", window, path, static_cast<const void*>(demux));
}

MW_DTV_AVMonitor::~MW_DTV_AVMonitor() { Journal::call("~MW_DTV_AVMonitor"); }

std::uint32_t MW_DTV_AVMonitor::GetAvSyncTimeout() {
    Journal::call("MW_DTV_AVMonitor::GetAvSyncTimeout");
    return 0;
}
