#pragma once

#include "host/Tavo.h"
#include "host/TavoHostExport.h"

// The host's backlight control service.
class TAVO_HOST_API Tavo_BacklightControl : public Tavo {
public:
    Tavo_BacklightControl();
    ~Tavo_BacklightControl() override;
};
