#pragma once

#include "TavoCustomerExport.h"
#include "host/MW_PVRFileSystem.h"

// The customer's PVR file system.
// The host creates it in place of the plain MW_PVRFileSystem; it changes nothing of it:
// construction and destruction run only the base's, and every operation is the base's,
// called on whatever thread the host calls the plain class from.
class TAVO_CUSTOMER_API MW_PVRFileSystem_Customer : public MW_PVRFileSystem {
public:
    MW_PVRFileSystem_Customer();
    ~MW_PVRFileSystem_Customer() override;
};
