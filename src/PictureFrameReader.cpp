// The entry of the serial factory protocol and the unlock handshake of the customer
// picture service: which frames reach the dispatcher, and when.
#include "FactoryProtocol.h"
#include "PictureState.h"
#include "TavoSecretConfig.h"
#include "Tavo_Picture_Customer.h"
#include "Tavo_UartDebug_Customer.h"

namespace protocol = factoryprotocol;

void Tavo_Picture_Customer::UART_ExecTestCommand(unsigned char* frame) {
    if (frame[1] != protocol::marker) return;
    const std::size_t length = protocol::announcedLength(frame[0]);
    if (length == 0 || !protocol::sumIsGood(frame, length)) {
        Tavo_UartDebug_Customer::GetInstance()->uart_printf(protocol::nak);
        return;
    }
    WhiteBalance_PassWord(frame);
    // Read after the handshake, so the frame that unlocks goes on to the dispatcher.
    if (picturestate::unlocked) WhiteBalance_Debug(frame);
}

char Tavo_Picture_Customer::HEX2Char(unsigned char value) {
    static constexpr char digits[] = "123456789ABCDEF";
    const auto position = static_cast<unsigned char>(value - 1);
    if (position > 14) return '0';
    return digits[position];
}

void Tavo_Picture_Customer::WhiteBalance_PassWord(unsigned char* frame) {
    if (frame[2] != static_cast<unsigned char>(protocol::Command::Unlock)) return;
    const unsigned char value = frame[3];
    if (value == TAVO_UNLOCK_VALUE) {
        picturestate::unlocked = 1;
        return;
    }
    const unsigned char units = value % 10;
    unsigned char challenge[3] = {
        static_cast<unsigned char>(HEX2Char(static_cast<unsigned char>(value % 100 / 10))),
        static_cast<unsigned char>(units == 0 ? '0' : HEX2Char(units)),
        0,
    };
    unsigned char digest[16];
    Tavo_UartDebug_Customer::GetInstance()->uart_printf("%s", reinterpret_cast<const char*>(challenge));
    Tavo_AUTH_MDString(challenge, digest, TAVO_DIGEST_KEY_1, TAVO_DIGEST_KEY_2, TAVO_DIGEST_KEY_3,
                       TAVO_DIGEST_KEY_4);
}
