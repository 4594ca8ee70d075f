/*
 * Runs the console's blocking loop on a thread and ends it through the console's own stop flag,
 * with done_ telling stop when to cease setting it.
 */
#include "ConsoleThread.h"

#include <chrono>

namespace tavotest {

ConsoleThread::ConsoleThread(Tavo_UartDebug_Customer* console)
    : console_(console), thread_([this] {
          console_->CusUartDebug_Start();
          done_.store(true);
      }) {}

ConsoleThread::~ConsoleThread() { stop(); }

// The flag is a plain bool that the loop's thread also uses, hence the atomic access.
void ConsoleThread::requestStop() { std::atomic_ref<bool>(console_->m_bStopUartDebug).store(true); }

void ConsoleThread::stop() {
    if (!thread_.joinable()) return;
    while (!done_.load()) {
        requestStop();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread_.join();
}

}  // namespace tavotest
