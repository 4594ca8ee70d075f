#pragma once

#include "host/TavoHostExport.h"

// The host's serial debug console service.
class TAVO_HOST_API Tavo_UartDebug {
public:
    Tavo_UartDebug();
    virtual ~Tavo_UartDebug();

    // The process's console object.
    static Tavo_UartDebug* m_pInstance;

    // Stop request for the console's receive loop: the host sets it, the loop clears it
    // on entry. Shared between threads; access it with std::atomic_ref.
    bool m_bStopUartDebug;
};
static_assert(sizeof(bool) == 1);
