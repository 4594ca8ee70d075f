/*
 * Stands in for the CEC host by journalling each call and keeping, in one shared state, the
 * address of each table it is handed. The row readers walk the key and language tables only when
 * asked, up to an end row, so a table must stay alive and unchanged until its last reading.
 * Resetting the world puts a fresh state in place.
 */
#include "hostsim/CecSim.h"

#include <cstring>
#include <stdexcept>

#include "hostsim/HostSim.h"
#include "hostsim/Journal.h"

namespace hostsim {
namespace {

constexpr std::uint8_t keyTableEnd = 0xFF;
constexpr std::uint16_t languageTableEnd = 0xFFFF;

void resetCec() { cec() = CecState{}; }

const ResetHook reset(resetCec);

// The key 0xFF is the only stop, so a table must hold such a row: keys 1, 2, 0xFF give two rows. A
// null table gives none.
std::vector<_ST_CEC_IR_KEY_PAIR_S> keyRows(const _ST_CEC_IR_KEY_PAIR_S* table) {
    std::vector<_ST_CEC_IR_KEY_PAIR_S> rows;
    for (; table != nullptr && table->u8Key != keyTableEnd; ++table) rows.push_back(*table);
    return rows;
}

// Both parts must match, so a row of three blanks with another language still counts as data.
// Comparing three bytes needs no terminator in acCode.
bool isLanguageTableEnd(const ISO639_2_LANG& row) {
    return std::memcmp(row.acCode, "   ", 3) == 0 && row.u16Language == languageTableEnd;
}

}  // namespace

CecState& cec() {
    // Built on first use, so static initialisation in another file can call this at any time.
    static CecState state{};
    return state;
}

std::vector<_ST_CEC_IR_KEY_PAIR_S> keyRowsFromTvtoDev() { return keyRows(cec().keyTableFromTvtoDev); }

std::vector<_ST_CEC_IR_KEY_PAIR_S> keyRowsFromDevtoTv() { return keyRows(cec().keyTableFromDevtoTv); }

std::vector<ISO639_2_LANG> languageCodeRows() {
    std::vector<ISO639_2_LANG> rows;
    for (const ISO639_2_LANG* row = cec().languageCodeTable; row != nullptr && !isLanguageTableEnd(*row);
         ++row) {
        rows.push_back(*row);
    }
    return rows;
}

// The input-device table carries neither a row count nor an end row, so nothing past
// its address is known to belong to it: the stand-in takes no rows from it.
std::vector<_ST_CEC_INPUTDEVICE_KEY_PAIR_S> inputDeviceKeyRows() { return {}; }

}  // namespace hostsim

using hostsim::Journal;

Tavo_CEC::Tavo_CEC() {
    Journal::call("Tavo_CEC");
    // The entry is journalled before the throw, so a failed construction still shows; no
    // destructor entry follows it, as the object never came to exist.
    if (hostsim::cec().constructorThrows) throw std::runtime_error("Tavo_CEC construction failed");
}

Tavo_CEC::~Tavo_CEC() { Journal::call("~Tavo_CEC"); }

void Tavo_CEC::processRxCmdCustomer(ST_CEC_MSG msg) {
    Journal::call("Tavo_CEC::processRxCmdCustomer", msg.u8Opcode);
}

unsigned char Tavo_CEC::GetCustomerByPassCECCmdStatus() {
    Journal::call("Tavo_CEC::GetCustomerByPassCECCmdStatus");
    return 0;
}

unsigned char Tavo_CEC::SetCecKeyTableFromTvtoDev(const _ST_CEC_IR_KEY_PAIR_S* table) {
    Journal::call("SetCecKeyTableFromTvtoDev", static_cast<const void*>(table));
    hostsim::cec().keyTableFromTvtoDev = table;
    return 1;
}

unsigned char Tavo_CEC::SetCecKeyTableFromDevtoTv(const _ST_CEC_IR_KEY_PAIR_S* table) {
    Journal::call("SetCecKeyTableFromDevtoTv", static_cast<const void*>(table));
    hostsim::cec().keyTableFromDevtoTv = table;
    return 1;
}

unsigned char Tavo_CEC::SetLanguageCodeTable(const ISO639_2_LANG* table) {
    Journal::call("SetLanguageCodeTable", static_cast<const void*>(table));
    hostsim::cec().languageCodeTable = table;
    return 1;
}

unsigned char Tavo_CEC::SetCecKeyTableFromDevtoInputDeviceKey(const _ST_CEC_INPUTDEVICE_KEY_PAIR_S* table) {
    Journal::call("SetCecKeyTableFromDevtoInputDeviceKey", static_cast<const void*>(table));
    hostsim::cec().inputDeviceKeyTable = table;
    return 1;
}
