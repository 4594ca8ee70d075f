#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_UartDebug.h"

// The factory serial console: one object per process.
//
// CusUartDebug_Start runs the receive loop on the calling thread (the host gives it
// a thread of its own) and returns when the host sets m_bStopUartDebug, or at once
// when the serial device cannot be opened. uart_printf and uart_putbuf may be called
// from any thread at any time; each opens the device for the one write.
class TAVO_CUSTOMER_API Tavo_UartDebug_Customer : public Tavo_UartDebug {
public:
    // The process's console, created on the first call. Not thread-safe: call it
    // first from the host's start-up.
    static Tavo_UartDebug_Customer* GetInstance();

    Tavo_UartDebug_Customer();
    ~Tavo_UartDebug_Customer() override;

    virtual void CusUartDebug_Start();
    // Formats and writes to the serial device; returns the formatted length (output
    // beyond 1023 characters is cut), also when the device could not be opened.
    virtual int uart_printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Writes len bytes; -1 when len is below 1, else 0.
    virtual int uart_putbuf(const char* data, int len);
};
