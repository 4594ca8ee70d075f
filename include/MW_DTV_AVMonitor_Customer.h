#pragma once

#include "TavoCustomerExport.h"
#include "host/MW_DTV_AVMonitor.h"

// The customer's audio/video monitor of a digital TV decoder path.
// The host creates it in place of the plain MW_DTV_AVMonitor; it changes nothing of it:
// construction and destruction run only the base's, and every operation is the base's,
// called on whatever thread the host calls the plain class from.
class TAVO_CUSTOMER_API MW_DTV_AVMonitor_Customer : public MW_DTV_AVMonitor {
public:
    // The arguments go to the MW_DTV_AVMonitor constructor unchanged.
    MW_DTV_AVMonitor_Customer(HXL_SCALER_WIN window, HXL_DECODER_PATH path, hxl_demux* demux);
    ~MW_DTV_AVMonitor_Customer() override;
};
