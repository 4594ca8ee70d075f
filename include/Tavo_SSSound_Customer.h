#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_SSSound.h"

// The customer's sound service.
// The host creates it in place of the plain Tavo_SSSound; it changes nothing of it.
class TAVO_CUSTOMER_API Tavo_SSSound_Customer : public Tavo_SSSound {
public:
    Tavo_SSSound_Customer();
    ~Tavo_SSSound_Customer() override;
};
