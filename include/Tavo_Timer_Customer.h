#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_Timer.h"

// The customer's timer service.
// The host creates it in place of the plain Tavo_Timer; it changes nothing of it:
// construction and destruction run only the base's, and every operation is the base's,
// called on whatever thread the host calls the plain class from.
class TAVO_CUSTOMER_API Tavo_Timer_Customer : public Tavo_Timer {
public:
    Tavo_Timer_Customer();
    ~Tavo_Timer_Customer() override;
};
