#pragma once

#include "host/TavoHostExport.h"

// An Ethernet MAC address, first byte first as written in text.
struct tavo_network_mac_s {
    unsigned char mac[6];
};
static_assert(sizeof(tavo_network_mac_s) == 6);

// The host's network control.
class TAVO_HOST_API Tavo_Network_Control {
public:
    static Tavo_Network_Control* GetInstance();

    // The interface's current address; 0 on success, nonzero while it cannot be read.
    int GetEthMacAddress(tavo_network_mac_s* address);
    // Gives the interface a new address; 0 on success.
    int SetEthMacAddress(tavo_network_mac_s address, unsigned char persist);
};
