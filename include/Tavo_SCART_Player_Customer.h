#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_SCART_Player.h"

// The customer's SCART player.
// The host creates it in place of the plain Tavo_SCART_Player; it changes nothing of it:
// construction and destruction run only the base's, and every operation is the base's,
// called on whatever thread the host calls the plain class from.
class TAVO_CUSTOMER_API Tavo_SCART_Player_Customer : public Tavo_SCART_Player {
public:
    Tavo_SCART_Player_Customer();
    ~Tavo_SCART_Player_Customer() override;
};
