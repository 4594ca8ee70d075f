#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_UartDebug.h"

// The factory serial console: one object per process. While its receive loop runs it
// owns the second serial port (/dev/ttyS1, raw, 115200 baud 8N1), hands each received
// chunk to the picture customer's frame reader (Tavo_Picture_Customer::
// UART_ExecTestCommand) and answers the calibration station through uart_printf and
// uart_putbuf.
//
// Calling order: GetInstance on the host's start-up thread, then CusUartDebug_Start on
// a thread the host gives the console. The host stops the loop by setting the base's
// stop flag m_bStopUartDebug; no operation of this library sets it.
//
// Thread safety:
// - GetInstance is not thread-safe; its first call belongs to the host's start-up,
//   before any other thread can call it.
// - CusUartDebug_Start: one receive loop per process at a time (the receive buffer and
//   the console stream are shared, unlocked). Every frame, and so every factory reply,
//   is handled on the loop's thread.
// - uart_printf and uart_putbuf may be called from any thread, at any time, whether or
//   not the loop runs; each opens the device for its one write and takes no lock, so
//   writes from other threads are not ordered with the loop's replies.
// - The stop flag is a plain byte that the host writes and the loop reads; a set flag
//   is seen within one 10 ms select slice on an idle line, or right after the frame in
//   hand.
class TAVO_CUSTOMER_API Tavo_UartDebug_Customer : public Tavo_UartDebug {
public:
    // Returns the process's console (Tavo_UartDebug::m_pInstance), created on the first
    // call; later calls construct nothing and return the same object. Never null: when
    // the object cannot be allocated it prints an "ASSERT FAIL" line and aborts. The
    // library never deletes the object. Call it first from the host's start-up thread.
    static Tavo_UartDebug_Customer* GetInstance();

    // Run only the base's construction and teardown; the console has no state of its
    // own beyond the base's.
    Tavo_UartDebug_Customer();
    ~Tavo_UartDebug_Customer() override;

    // Runs the receive loop on the calling thread and blocks until the stop flag is set.
    // It clears the flag on entry (a flag set before the loop starts is lost: set it
    // until the loop has returned), has the host's UART router connect the port when
    // there is a router, puts the line into raw mode at 115200 baud, writes
    // "cus uart debug test loop start\n" and then waits for input in 10 ms slices.
    // Each read of up to 350 bytes goes to the frame reader from the buffer's first
    // byte; a frame split over several reads is completed first, and a frame start that
    // sees no further byte for 20 ms is given up with "NAK\n". Without a picture
    // customer as the host's picture service, received bytes are dropped. On stop it restores the line's
    // settings as it found them, closes the port, switches the router back and prints "Cus Uart1 Debug Exit!"
    // on standard output. When the device cannot be opened it prints "error open <device>" and returns at
    // once. It may be started again after it returned; the unlock state of the factory
    // commands survives a restart. Call it on the console's own thread only.
    virtual void CusUartDebug_Start();
    // Formats with printf rules and writes the text to the serial device (no line end
    // is added). Returns the formatted length; output beyond 1023 characters is cut.
    // The length is returned also when the device could not be opened, and then
    // nothing is written; a failed write is not reported. Any thread.
    virtual int uart_printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Writes the len bytes at data (NUL bytes included) to the serial device and prints
    // "uart_putbuf start" on standard output. Returns -1 when len is below 1 (nothing is
    // opened, printed or written), else 0; a failed open or write is not reported. Any
    // thread.
    virtual int uart_putbuf(const char* data, int len);
};
