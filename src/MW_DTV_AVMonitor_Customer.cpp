/*
 * Construction hands window, path and demux unchanged to the base monitor, and destruction adds no
 * steps.
 */
#include "MW_DTV_AVMonitor_Customer.h"

MW_DTV_AVMonitor_Customer::MW_DTV_AVMonitor_Customer(HXL_SCALER_WIN window, HXL_DECODER_PATH path,
                                                     hxl_demux* demux)
    : MW_DTV_AVMonitor(window, path, demux) {}

MW_DTV_AVMonitor_Customer::~MW_DTV_AVMonitor_Customer() = default;
