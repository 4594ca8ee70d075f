#pragma once

#include "host/TavoHostExport.h"

enum EN_UART_DEVICE_TYPE : int {
    EN_UART_DEVICE_TYPE_0 = 0,
    EN_UART_DEVICE_TYPE_1 = 1,
};

enum EN_UART_PORT_TYPE : int {
    EN_UART_PORT_TYPE_0 = 0,
};

// The host's UART router: connects a physical port to a device.
class TAVO_HOST_API hxl_uartdebug {
public:
    // Null when the platform has no port routing.
    static hxl_uartdebug* GetInstance();

    unsigned char InitUart(EN_UART_DEVICE_TYPE device, unsigned long speed);
    unsigned char SwitchUart(EN_UART_PORT_TYPE port, EN_UART_DEVICE_TYPE device);
};
