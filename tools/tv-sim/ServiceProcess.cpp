#include "ServiceProcess.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

#include "HostPictureState.h"
#include "hostsim/ControlSim.h"
#include "hostsim/FactoryModeSim.h"

ServiceProcess::ServiceProcess()
    : avMonitor_(HXL_SCALER_MAIN_WINDOW, HXL_DECODER_PATH_MAIN, nullptr),
      console_(Tavo_UartDebug_Customer::GetInstance()),
      consoleEndedFd_(::eventfd(0, EFD_CLOEXEC)) {
    hostsim::control().picture = &picture_;
    hostsim::control().factoryMode = &factoryMode_;
    // Fetching the CEC service hands the host the customer's tables.
    Tavo_CEC_Customer::GetInstance();
    HostPictureState::createWordSets();
}

ServiceProcess::~ServiceProcess() {
    stopConsole();
    hostsim::control().picture = nullptr;
    hostsim::control().factoryMode = &hostsim::defaultFactoryMode();
    if (consoleEndedFd_ >= 0) ::close(consoleEndedFd_);
}

void ServiceProcess::keepWordsIn(const StoredWords& words) {
    words.load();
    picture_.keepWordsIn(&words);
}

void ServiceProcess::startConsole() {
    consoleThread_ = std::thread([this] {
        console_->CusUartDebug_Start();
        consoleEnded_.store(true);
        const eventfd_t ended = 1;
        ::eventfd_write(consoleEndedFd_, ended);
    });
}

// The loop clears the stop request when it starts, so a request made before that
// would be lost: it is repeated until the loop has returned.
void ServiceProcess::stopConsole() {
    if (!consoleThread_.joinable()) return;
    std::atomic_ref<bool> stopRequest(console_->m_bStopUartDebug);
    while (!consoleEnded_.load()) {
        stopRequest.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    consoleThread_.join();
}
