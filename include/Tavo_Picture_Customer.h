#pragma once

#include <cstdint>
#include <type_traits>

#include "TavoCustomerExport.h"
#include "host/Tavo_Picture.h"

// A 32-bit unsigned word: unsigned long where that is 32 bits (the set's ARM ABI),
// unsigned int elsewhere.
using TAVO_UINT32 = std::conditional_t<sizeof(unsigned long) == 4, unsigned long, unsigned int>;
static_assert(sizeof(TAVO_UINT32) == 4);

// Keyed digest context: the four chaining words, the message length in bits and the
// input not yet compressed. 88 bytes, a plain record the caller owns (on its stack).
struct MD5_CTX {
    TAVO_UINT32 state[4];
    TAVO_UINT32 count[2];  // message bits, low word first
    unsigned char buffer[64];
};
static_assert(sizeof(MD5_CTX) == 88);

// The customer picture service: the factory picture commands of the serial console.
// The host creates it as its picture service (GetTavoPicture); this library never
// creates or deletes it. The console's loop hands it every read (UART_ExecTestCommand),
// a good frame goes to the unlock handshake (WhiteBalance_PassWord) and, once unlocked,
// to the dispatcher (WhiteBalance_Debug), which calls the adjusters below and answers
// the station with "ACK\n", "NAK\n" or the command's data through the console's
// uart_printf.
//
// The relative adjustments take a code byte: 128 is no change, above 128 an increase by
// code - 128 steps, below 128 a decrease by 128 - code steps. Adjusters return 1 when
// done and 0 when refused (the dispatcher answers "ACK\n" and "NAK\n"); the host's
// results are never examined.
//
// Thread safety: the virtual operations and UART_ExecTestCommand run on the console's
// receive-loop thread, one frame at a time. They share module state (the unlock flag,
// the white-balance working words) without a lock, so no other thread may call them
// while the loop runs. The static digest operations use only the caller's context and
// may be called from any thread.
class TAVO_CUSTOMER_API Tavo_Picture_Customer : public Tavo_Picture {
public:
    Tavo_Picture_Customer();
    ~Tavo_Picture_Customer() override;

    // The digit of a value: 1..15 give '1'..'9', 'A'..'F'; 0 and 16..255 give '0'.
    virtual char HEX2Char(unsigned char value);
    // The unlock handshake, called with every good frame. Acts on command 11 only: with
    // the build's unlock value as argument it sets the unlock flag (silently; the flag
    // never clears in the process, not even when the loop restarts); with any other
    // value p it answers the challenge: the last two decimal digits of p, then
    // Tavo_AUTH_MDString's reply for them under the build's key (38 bytes in all, no
    // line end).
    virtual void WhiteBalance_PassWord(unsigned char* frame);
    // The dispatcher, called with every good frame once unlocked. Reads the command id
    // (offset 2) and arguments A and B (offsets 3 and 4) whatever the frame's length:
    // 1 and 8 "ACK\n"; 2 the six white-balance words of the current picture, then
    // "ACK\n"; 3 WhiteBalance_Adjust_Value(A, B); 4 input source 2, 16, 0 or 23 for
    // A = 0..3; 5 the DVB customer database's action ("NAK\n" without that database); 6 colour temperature 1,
    // 2 or 0 of the current picture mode for A = 0..2 ("ACK 0\n".."ACK 2\n"); 7 picture mode 1 on source 23;
    // 10 a direct white-balance set (WhiteBalance_Adjust_Value_Debug); 12 BackLight_Adjust_Value(A, B).
    // Commands 3, 10 and 12 answer by the adjuster's result: 1 "ACK\n", 0 "NAK\n". Every other id (0, 9,
    // 11, 13..255) and an argument out of range for 4 or 6 are answered "NAK\n"; command 6 then still
    // re-applies the stored colour temperature's words.
    virtual void WhiteBalance_Debug(unsigned char* frame);
    // Relative white-balance step of word `selector` (0..5) of the current source's
    // current colour temperature, by the code byte. Returns 1 (code 128 changes nothing
    // and returns 1), 0 for a selector above 5; the six words are stored back for the
    // current source in either case once the code is not 128.
    virtual unsigned char WhiteBalance_Adjust_Value(unsigned char selector, unsigned char code);
    // Loads the six working words of the colour temperature (always for input source 23)
    // and steps one of them: WhiteBalance_Adjust_DecIncValue's result.
    virtual unsigned char WhiteBalance_Adjust_Channel(unsigned char direction, unsigned char selector,
                                                      unsigned char steps,
                                                      Tavo_Picture::COLOR_TEMPERATURE colorTemp);
    // Steps working word `selector` up (direction 1) or down (0) by steps x 16, taken
    // modulo 256, within 30..2017. 1 when done, 0 for a selector above 5 (nothing
    // changed).
    virtual unsigned char WhiteBalance_Adjust_DecIncValue(unsigned char direction, unsigned char selector,
                                                          unsigned char steps);
    // The value moved by step up (direction 1) or down (0) and clamped: an increase
    // never passes upper and a value at or above upper becomes upper; a decrease never
    // passes lower and a value at or below lower becomes lower. Any other direction
    // returns the value unchanged. upper must not exceed 65280.
    virtual unsigned short Lumo_Func_DecIncValue(unsigned char direction, unsigned short value,
                                                 unsigned short lower, unsigned short upper,
                                                 unsigned char step);
    // Direct set of word (selector & 7) of the direct-set record: it stores level x 8
    // (0..2040, no bounds). 1 when done, 0 when (selector & 7) is above 5.
    virtual unsigned char WhiteBalance_Adjust_DecIncValue_Debug(unsigned char selector, unsigned char level);
    // Direct set on the input source of sourceIndex (0 gives 2, 4 gives 16, 8 gives 0,
    // any other 23): reads the colour temperature's six words from the system
    // database, sets one, stores all six for that source whatever the result.
    // WhiteBalance_Adjust_DecIncValue_Debug's result.
    virtual unsigned char WhiteBalance_Adjust_Channel_Debug(unsigned char sourceIndex, unsigned char selector,
                                                            unsigned char level,
                                                            Tavo_Picture::COLOR_TEMPERATURE colorTemp);
    // Direct set with the colour temperature of `type` (0 gives 1, 1 gives 2, 2 gives
    // 0). A type above 2 returns 1 and does nothing; otherwise
    // WhiteBalance_Adjust_Channel_Debug's result.
    virtual unsigned char WhiteBalance_Adjust_Value_Debug(unsigned char sourceIndex, unsigned char type,
                                                          unsigned char selector, unsigned char level);
    // Moves the panel backlight by the code byte (code - 128 or 128 - code, the count
    // itself being the step) within 1..100, writes the new level into every picture mode
    // of every input source the host lists, then applies it. The selector is ignored.
    // Always 1; code 128 changes and writes nothing.
    virtual unsigned char BackLight_Adjust_Value(unsigned char selector, unsigned char code);
    // Digest of the NUL-terminated text (its length taken modulo 65536) with initial
    // state w1..w4 into digest[16], then the reply on the console, one console call a
    // piece: '"', the text, '"', 32 lowercase hex digits; no line end.
    virtual void Tavo_AUTH_MDString(unsigned char* text, unsigned char* digest, TAVO_UINT32 w1,
                                    TAVO_UINT32 w2, TAVO_UINT32 w3, TAVO_UINT32 w4);

    // Entry of the serial factory protocol, called by the console's loop with the
    // receive buffer (350 bytes; the count read is not passed). Checks the frame at the
    // buffer's start: no 0xFE marker at offset 1, no reply; a header byte other than
    // 0x89, 0xA9, 0xC9, 0xE9 or a sum of the frame's bytes other than 0xFF, "NAK\n".
    // A good frame goes to WhiteBalance_PassWord and then, when the unlock flag is set
    // (also by this very frame), to WhiteBalance_Debug. Before unlock every good frame
    // but command 11 is answered with silence. Bytes behind the frame are not examined.
    void UART_ExecTestCommand(unsigned char* frame);

    // The keyed digest: MD5 (RFC 1321) with the initial chaining words given by the
    // caller (with RFC 1321's words it is plain MD5). Lengths are 16-bit byte counts, so
    // one update covers at most 65535 bytes. None can fail, none allocates, each works
    // on the caller's context only: any thread.
    //
    // Starts a context: state w1..w4, no bytes counted.
    static void cusAPI_AUTH_MD5Init(MD5_CTX* ctx, TAVO_UINT32 w1, TAVO_UINT32 w2, TAVO_UINT32 w3,
                                    TAVO_UINT32 w4);
    // Adds length bytes of input.
    static void cusAPI_AUTH_MD5Update(MD5_CTX* ctx, unsigned char* input, unsigned short length);
    // Writes the 16 digest bytes and wipes the context.
    static void cusAPI_AUTH_MD5Final(unsigned char* digest, MD5_CTX* ctx);
    // One compression of the 64-byte block into the four state words.
    static void cusAPI_AUTH_MD5Transform(TAVO_UINT32* state, unsigned char* block);
    // length / 4 words as little-endian bytes, and back (length in bytes).
    static void cusAPI_AUTH_Encode(unsigned char* output, TAVO_UINT32* input, unsigned short length);
    static void cusAPI_AUTH_Decode(TAVO_UINT32* output, unsigned char* input, unsigned short length);
    // Copies length bytes; fills length bytes with the value.
    static void cusAPI_AUTH_MD5_memcpy(unsigned char* output, unsigned char* input, unsigned short length);
    static void cusAPI_AUTH_MD5_memset(unsigned char* output, int value, unsigned short length);
};
