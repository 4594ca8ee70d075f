#pragma once

#include <cstdint>
#include <type_traits>

#include "TavoCustomerExport.h"
#include "host/Tavo_Picture.h"

// A 32-bit unsigned word: unsigned long where that is 32 bits (the set's ARM ABI),
// unsigned int elsewhere.
using TAVO_UINT32 = std::conditional_t<sizeof(unsigned long) == 4, unsigned long, unsigned int>;
static_assert(sizeof(TAVO_UINT32) == 4);

// Keyed digest context.
struct MD5_CTX {
    TAVO_UINT32 state[4];
    TAVO_UINT32 count[2];  // message bits, low word first
    unsigned char buffer[64];
};
static_assert(sizeof(MD5_CTX) == 88);

// The customer picture service: the factory picture commands of the serial console.
// The host creates it as its picture service. Every operation below runs on the
// console's receive thread; none takes a lock.
class TAVO_CUSTOMER_API Tavo_Picture_Customer : public Tavo_Picture {
public:
    Tavo_Picture_Customer();
    ~Tavo_Picture_Customer() override;

    virtual char HEX2Char(unsigned char value);
    virtual void WhiteBalance_PassWord(unsigned char* frame);
    virtual void WhiteBalance_Debug(unsigned char* frame);
    virtual unsigned char WhiteBalance_Adjust_Value(unsigned char selector, unsigned char code);
    virtual unsigned char WhiteBalance_Adjust_Channel(unsigned char direction, unsigned char selector,
                                                      unsigned char steps,
                                                      Tavo_Picture::COLOR_TEMPERATURE colorTemp);
    virtual unsigned char WhiteBalance_Adjust_DecIncValue(unsigned char direction, unsigned char selector,
                                                          unsigned char steps);
    virtual unsigned short Lumo_Func_DecIncValue(unsigned char direction, unsigned short value,
                                                 unsigned short lower, unsigned short upper,
                                                 unsigned char step);
    virtual unsigned char WhiteBalance_Adjust_DecIncValue_Debug(unsigned char selector, unsigned char level);
    virtual unsigned char WhiteBalance_Adjust_Channel_Debug(unsigned char sourceIndex, unsigned char selector,
                                                            unsigned char level,
                                                            Tavo_Picture::COLOR_TEMPERATURE colorTemp);
    virtual unsigned char WhiteBalance_Adjust_Value_Debug(unsigned char sourceIndex, unsigned char type,
                                                          unsigned char selector, unsigned char level);
    virtual unsigned char BackLight_Adjust_Value(unsigned char selector, unsigned char code);
    // Digest of the NUL-terminated text with initial state w1..w4 into digest[16],
    // then the reply: '"', the text, '"', 32 lowercase hex digits.
    virtual void Tavo_AUTH_MDString(unsigned char* text, unsigned char* digest, TAVO_UINT32 w1,
                                    TAVO_UINT32 w2, TAVO_UINT32 w3, TAVO_UINT32 w4);

    // Entry of the serial factory protocol: checks the frame at the start of the
    // receive buffer and routes it.
    void UART_ExecTestCommand(unsigned char* frame);

    // MD5 (RFC 1321) with the initial chaining words given by the caller.
    static void cusAPI_AUTH_MD5Init(MD5_CTX* ctx, TAVO_UINT32 w1, TAVO_UINT32 w2, TAVO_UINT32 w3,
                                    TAVO_UINT32 w4);
    static void cusAPI_AUTH_MD5Update(MD5_CTX* ctx, unsigned char* input, unsigned short length);
    // Writes the 16 digest bytes and wipes the context.
    static void cusAPI_AUTH_MD5Final(unsigned char* digest, MD5_CTX* ctx);
    static void cusAPI_AUTH_MD5Transform(TAVO_UINT32* state, unsigned char* block);
    static void cusAPI_AUTH_Encode(unsigned char* output, TAVO_UINT32* input, unsigned short length);
    static void cusAPI_AUTH_Decode(TAVO_UINT32* output, unsigned char* input, unsigned short length);
    static void cusAPI_AUTH_MD5_memcpy(unsigned char* output, unsigned char* input, unsigned short length);
    static void cusAPI_AUTH_MD5_memset(unsigned char* output, int value, unsigned short length);
};
