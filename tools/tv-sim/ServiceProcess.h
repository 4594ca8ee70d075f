#pragma once

#include <atomic>
#include <thread>

#include "MW_DTV_AVMonitor_Customer.h"
#include "MW_PVRFileSystem_Customer.h"
#include "ReportingPicture.h"
#include "Tavo_AV_Player_Customer.h"
#include "Tavo_BacklightControl_Customer.h"
#include "Tavo_CEC_Customer.h"
#include "Tavo_COMP_Player_Customer.h"
#include "Tavo_Factory_Mode_Customer.h"
#include "Tavo_HDMI_Player_Customer.h"
#include "Tavo_MWE_Customer.h"
#include "Tavo_PC_Player_Customer.h"
#include "Tavo_SCART_Player_Customer.h"
#include "Tavo_SSSound_Customer.h"
#include "Tavo_SV_Player_Customer.h"
#include "Tavo_Timer_Customer.h"
#include "Tavo_UartDebug_Customer.h"

// The TV's service process on the stand-in host: it creates every customer object the
// way the host does and keeps them for its life. The picture and factory-mode
// customers are the services the host's getters hand out; the factory-mode
// customer's construction starts the MAC check. The console runs on a thread of its
// own once started.
class ServiceProcess {
public:
    ServiceProcess();
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    Tavo_Factory_Mode_Customer& factoryMode() { return factoryMode_; }

    // Loads the white-balance words the file holds and saves them there after each
    // command that stores words. Before the console starts.
    void keepWordsIn(const StoredWords& words);

    // Runs CusUartDebug_Start on a thread of its own.
    void startConsole();
    // Becomes readable when CusUartDebug_Start has returned, asked to or not.
    int consoleEndedFd() const { return consoleEndedFd_; }
    // Asks the console to stop and waits until it has.
    void stopConsole();

private:
    ReportingPicture picture_;
    Tavo_Factory_Mode_Customer factoryMode_;
    Tavo_AV_Player_Customer avPlayer_;
    Tavo_COMP_Player_Customer componentPlayer_;
    Tavo_HDMI_Player_Customer hdmiPlayer_;
    Tavo_PC_Player_Customer pcPlayer_;
    Tavo_SCART_Player_Customer scartPlayer_;
    Tavo_SV_Player_Customer sVideoPlayer_;
    Tavo_BacklightControl_Customer backlightControl_;
    Tavo_SSSound_Customer sound_;
    Tavo_Timer_Customer timer_;
    Tavo_MWE_Customer mwe_;
    MW_DTV_AVMonitor_Customer avMonitor_;
    MW_PVRFileSystem_Customer pvrFileSystem_;
    Tavo_UartDebug_Customer* console_;

    std::thread consoleThread_;
    std::atomic<bool> consoleEnded_{false};
    int consoleEndedFd_ = -1;
};
