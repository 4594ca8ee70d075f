#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_MWE.h"

// The customer's MWE service.
// The host creates it in place of the plain Tavo_MWE; it changes nothing of it:
// construction and destruction run only the base's, and every operation is the base's,
// called on whatever thread the host calls the plain class from.
class TAVO_CUSTOMER_API Tavo_MWE_Customer : public Tavo_MWE {
public:
    Tavo_MWE_Customer();
    ~Tavo_MWE_Customer() override;
};
