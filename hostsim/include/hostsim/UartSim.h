#pragma once

namespace hostsim {

// State of the stand-in UART router. Start state: present.
struct UartRouterState {
    bool present;
};

UartRouterState& uartRouter();

}  // namespace hostsim
