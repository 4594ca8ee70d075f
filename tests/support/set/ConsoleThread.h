#pragma once

#include <atomic>
#include <thread>

#include "Tavo_UartDebug_Customer.h"

namespace tavotest {

// Runs the console's receive loop on a thread of its own, as the host does, and stops
// it (stop flag, join) when it goes out of scope, so a failed assertion never leaves
// the loop running.
class ConsoleThread {
public:
    explicit ConsoleThread(Tavo_UartDebug_Customer* console = Tavo_UartDebug_Customer::GetInstance());
    ~ConsoleThread();
    ConsoleThread(const ConsoleThread&) = delete;
    ConsoleThread& operator=(const ConsoleThread&) = delete;

    // Sets the stop flag until the loop has returned (the loop clears the flag on
    // entry, so one early store could be lost), then joins.
    void stop();
    // Sets the stop flag without waiting.
    void requestStop();
    // True once CusUartDebug_Start has returned.
    bool finished() const { return done_.load(); }

private:
    Tavo_UartDebug_Customer* console_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace tavotest
