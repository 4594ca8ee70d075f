#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_BacklightControl.h"

// The customer's backlight control service.
// The host creates it in place of the plain Tavo_BacklightControl; it changes nothing of it:
// construction and destruction run only the base's, and every operation is the base's,
// called on whatever thread the host calls the plain class from.
class TAVO_CUSTOMER_API Tavo_BacklightControl_Customer : public Tavo_BacklightControl {
public:
    Tavo_BacklightControl_Customer();
    ~Tavo_BacklightControl_Customer() override;
};
