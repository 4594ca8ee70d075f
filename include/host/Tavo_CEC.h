#pragma once

#include <cstdint>

#include "host/Tavo.h"
#include "host/TavoHostExport.h"

// A received CEC message, as the host hands it to the customer hook.
struct ST_CEC_MSG {
    std::uint8_t u8Initiator;
    std::uint8_t u8Destination;
    std::uint8_t u8Opcode;
    std::uint8_t u8OperandLength;
    std::uint8_t au8Operand[14];
};

// One row of a key map between the TV's remote keys and CEC user-control codes.
// A row whose key is 0xFF ends the table.
struct _ST_CEC_IR_KEY_PAIR_S {
    std::uint8_t u8Key;
    std::uint8_t au8Reserved[3];
    std::uint32_t u32MappedKey;
};
static_assert(sizeof(_ST_CEC_IR_KEY_PAIR_S) == 8);

// One ISO 639-2 language code and the host's language number for it. The row with
// the code "   " and the number 0xFFFF ends the table.
struct ISO639_2_LANG {
    char acCode[4];  // three letters and a NUL
    std::uint16_t u16Language;
    std::uint16_t u16Reserved;
};
static_assert(sizeof(ISO639_2_LANG) == 8);

// One row of the map from CEC remote-control commands to the keys of an input device.
struct _ST_CEC_INPUTDEVICE_KEY_PAIR_S {
    std::uint8_t u8CecCommand;
    std::uint8_t au8Reserved[3];
    std::uint32_t u32DeviceKey;
};
static_assert(sizeof(_ST_CEC_INPUTDEVICE_KEY_PAIR_S) == 8);

// The host's HDMI-CEC service. The customer subclass supplies the two hooks and its
// own key and language tables.
class TAVO_HOST_API Tavo_CEC : public Tavo {
public:
    Tavo_CEC();
    ~Tavo_CEC() override;

    // Called for every received CEC message.
    virtual void processRxCmdCustomer(ST_CEC_MSG msg);
    // Nonzero when the customer bypasses CEC commands.
    virtual unsigned char GetCustomerByPassCECCmdStatus();

    // The tables below stay owned by the caller and must outlive the service; the
    // three end-marked tables are read up to their end row.
    unsigned char SetCecKeyTableFromTvtoDev(const _ST_CEC_IR_KEY_PAIR_S* table);
    unsigned char SetCecKeyTableFromDevtoTv(const _ST_CEC_IR_KEY_PAIR_S* table);
    unsigned char SetLanguageCodeTable(const ISO639_2_LANG* table);
    // This table has no end row; how many rows the host takes from it is the host's.
    unsigned char SetCecKeyTableFromDevtoInputDeviceKey(const _ST_CEC_INPUTDEVICE_KEY_PAIR_S* table);
};
