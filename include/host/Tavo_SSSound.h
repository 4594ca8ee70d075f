#pragma once

#include "host/Tavo.h"
#include "host/TavoHostExport.h"

// The host's sound service.
class TAVO_HOST_API Tavo_SSSound : public Tavo {
public:
    Tavo_SSSound();
    ~Tavo_SSSound() override;
};
