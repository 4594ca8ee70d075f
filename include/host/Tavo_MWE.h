#pragma once

#include "host/Tavo.h"
#include "host/TavoHostExport.h"

// The host's MWE service. It is defined wholly here: its constructor is Tavo's, and
// its type record and destructors are emitted by every library that uses it.
class TAVO_HOST_API Tavo_MWE : public Tavo {
public:
    Tavo_MWE() = default;
    ~Tavo_MWE() override {}
};
