#pragma once

#include "host/TavoHostExport.h"

// Root of every service object of the host service layer.
class TAVO_HOST_API Tavo {
public:
    Tavo();
    virtual ~Tavo();
};
