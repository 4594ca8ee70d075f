#pragma once

#include "host/Tavo.h"
#include "host/TavoHostExport.h"

// The host's timer service (sleep timer, clock).
class TAVO_HOST_API Tavo_Timer : public Tavo {
public:
    Tavo_Timer();
    ~Tavo_Timer() override;

    virtual unsigned char Init();
};
