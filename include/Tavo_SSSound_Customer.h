#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_SSSound.h"

// The customer's sound service.
// The host creates it in place of the plain Tavo_SSSound; it changes nothing of it:
// construction and destruction run only the base's, and every operation is the base's,
// called on whatever thread the host calls the plain class from.
class TAVO_CUSTOMER_API Tavo_SSSound_Customer : public Tavo_SSSound {
public:
    Tavo_SSSound_Customer();
    ~Tavo_SSSound_Customer() override;
};
