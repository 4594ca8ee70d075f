/*
 * The UART calls are journaled and answer 1 without touching a port. Whether GetInstance hands out
 * an object depends on the shared present flag, which starts true and returns to true on reset.
 */
#include "hostsim/UartSim.h"

#include "host/Tavo_UartDebug.h"
#include "host/hxl_uartdebug.h"
#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

void resetRouter() { uartRouter() = UartRouterState{true}; }

const ResetHook reset(resetRouter);

}  // namespace

UartRouterState& uartRouter() {
    static UartRouterState state{true};
    return state;
}

}  // namespace hostsim

using hostsim::Journal;

Tavo_UartDebug* Tavo_UartDebug::m_pInstance = nullptr;

Tavo_UartDebug::Tavo_UartDebug() : m_bStopUartDebug(false) {}
Tavo_UartDebug::~Tavo_UartDebug() = default;

hxl_uartdebug* hxl_uartdebug::GetInstance() {
    static hxl_uartdebug instance;
    // The flag is read on every call, so clearing it affects later calls only; a pointer obtained
    // earlier stays valid.
    return hostsim::uartRouter().present ? &instance : nullptr;
}

unsigned char hxl_uartdebug::InitUart(EN_UART_DEVICE_TYPE device, unsigned long speed) {
    Journal::call("InitUart", device, speed);
    return 1;
}

unsigned char hxl_uartdebug::SwitchUart(EN_UART_PORT_TYPE port, EN_UART_DEVICE_TYPE device) {
    Journal::call("SwitchUart", port, device);
    return 1;
}
