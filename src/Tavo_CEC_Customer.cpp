/*
 * Supplies the customer's CEC tables and the singleton that carries them. GetInstance builds the
 * object on first use and hands it all four tables on every call, while the two hooks only print
 * their own names.
 */
#include "Tavo_CEC_Customer.h"

#include <cstdio>

#include "AssertFail.h"

// Holds just the 0xFF end row, so it maps no key.
_ST_CEC_IR_KEY_PAIR_S stCecKeyFromTvtoDevCustomerTable[] = {
    {0xFF, {0, 0, 0}, 0},
};

_ST_CEC_IR_KEY_PAIR_S stCecKeyFromDevtoTvCustomerTable[] = {
    {0xFF, {0, 0, 0}, 0},
};

// One row with a blank code, so no real language is listed.
ISO639_2_LANG stISO639_2_LanguageCode_CustomerTable[] = {
    {{' ', ' ', ' ', '\0'}, 0xFFFF, 0},
};

// The customer maps no remote-control command: a table of no rows and no end row.
__extension__ _ST_CEC_INPUTDEVICE_KEY_PAIR_S stCECRxRCCommandCustomerTable[0] = {};

Tavo_CEC_Customer* Tavo_CEC_Customer::m_pInstance = nullptr;

Tavo_CEC_Customer* Tavo_CEC_Customer::GetInstance() {
    if (m_pInstance == nullptr) {
        m_pInstance = createSingleton<Tavo_CEC_Customer>(
            m_pInstance, "./src/Tavo_CEC_Customer",
            "static Tavo_CEC_Customer* Tavo_CEC_Customer::GetInstance()", 257);
    }
    // Outside the null check, so later calls set the tables again too.
    m_pInstance->SetCecKeyTableFromTvtoDev(stCecKeyFromTvtoDevCustomerTable);
    m_pInstance->SetCecKeyTableFromDevtoTv(stCecKeyFromDevtoTvCustomerTable);
    m_pInstance->SetLanguageCodeTable(stISO639_2_LanguageCode_CustomerTable);
    m_pInstance->SetCecKeyTableFromDevtoInputDeviceKey(stCECRxRCCommandCustomerTable);
    return m_pInstance;
}

Tavo_CEC_Customer::Tavo_CEC_Customer() = default;
Tavo_CEC_Customer::~Tavo_CEC_Customer() = default;

void Tavo_CEC_Customer::processRxCmdCustomer(ST_CEC_MSG /*msg*/) {
    std::puts("Tavo_CEC_Customer::processRxCmdCustomer()");
}

unsigned char Tavo_CEC_Customer::GetCustomerByPassCECCmdStatus() {
    std::puts("Tavo_CEC_Customer::GetCustomerByPassCECCmdStatus()");
    // A constant 0, whatever was received.
    return 0;
}
