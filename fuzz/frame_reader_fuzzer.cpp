// Hands arbitrary receive-buffer contents to the frame reader on the stand-in host.
//
// The unlock flag never clears within a process, so the locked and the unlocked
// protocol are two builds of this file: the unlocked one opens the protocol once at
// start; the locked one never lets the handshake see the unlock value, and treats any
// call of the dispatcher as a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FactoryProtocol.h"
#include "TavoSecretConfig.h"
#include "Tavo_Picture_Customer.h"
#include "hostsim/ControlSim.h"
#include "hostsim/HostSim.h"

namespace {

constexpr std::size_t receiveBufferSize = 350;
class FuzzedPicture : public Tavo_Picture_Customer {
public:
#ifndef TAVO_FUZZ_UNLOCKED
    static constexpr auto unlockCommand = static_cast<unsigned char>(factoryprotocol::Command::Unlock);

    void WhiteBalance_PassWord(unsigned char* frame) override {
        // The unlock value would open the protocol for every later input.
        if (frame[2] == unlockCommand && frame[3] == TAVO_UNLOCK_VALUE) return;
        Tavo_Picture_Customer::WhiteBalance_PassWord(frame);
    }

    void WhiteBalance_Debug(unsigned char* /*frame*/) override {
        std::fputs("the dispatcher was called while the protocol was locked\n", stderr);
        std::abort();
    }
#endif
};

FuzzedPicture& picture() {
    static FuzzedPicture instance;
    return instance;
}

// The receive buffer as the console hands it over: always its full size, the bytes
// of the read first. A buffer of its own per input, so that ASan sees a read past its
// end.
void readFrame(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> buffer(receiveBufferSize);
    std::memcpy(buffer.data(), data, std::min(size, receiveBufferSize));
    picture().UART_ExecTestCommand(buffer.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
#ifdef TAVO_FUZZ_UNLOCKED
    hostsim::HostSim world;
    hostsim::control().picture = &picture();
    const auto unlock = factoryprotocol::encode(factoryprotocol::Command::Unlock, {TAVO_UNLOCK_VALUE});
    readFrame(unlock.data(), unlock.size());
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh host world per input; the customer object is the host's picture service.
    hostsim::HostSim world;
    hostsim::control().picture = &picture();
    readFrame(data, size);
    return 0;
}
