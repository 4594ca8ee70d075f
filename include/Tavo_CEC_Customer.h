#pragma once

#include "TavoCustomerExport.h"
#include "host/Tavo_CEC.h"

// The customer's CEC service: one object per process. All CEC protocol work stays in
// Tavo_CEC; the customer supplies its key and language tables and the two hooks.
//
// Thread safety: GetInstance belongs to the host's start-up thread (it is not
// thread-safe); the two hooks run on whatever thread the host's CEC service calls them
// from and touch no state of this library.
class TAVO_CUSTOMER_API Tavo_CEC_Customer : public Tavo_CEC {
public:
    // The process's CEC service, created on the first call. Every call hands the
    // four customer tables to the host again. Not thread-safe: meant for the host's
    // start-up.
    static Tavo_CEC_Customer* GetInstance();

    Tavo_CEC_Customer();
    ~Tavo_CEC_Customer() override;

    // Prints its name on standard output; the message is left to the host. No result.
    void processRxCmdCustomer(ST_CEC_MSG msg) override;
    // Prints its name on standard output; 0: the customer bypasses no CEC command.
    unsigned char GetCustomerByPassCECCmdStatus() override;

    // Null until the first GetInstance; this library never resets it.
    static Tavo_CEC_Customer* m_pInstance;
};

// The customer's tables. The first three end with an end row (key 0xFF; language
// code "   " with number 0xFFFF); the input-device table has no rows at all.
TAVO_CUSTOMER_API extern _ST_CEC_IR_KEY_PAIR_S stCecKeyFromTvtoDevCustomerTable[];
TAVO_CUSTOMER_API extern _ST_CEC_IR_KEY_PAIR_S stCecKeyFromDevtoTvCustomerTable[];
TAVO_CUSTOMER_API extern ISO639_2_LANG stISO639_2_LanguageCode_CustomerTable[];
TAVO_CUSTOMER_API extern _ST_CEC_INPUTDEVICE_KEY_PAIR_S stCECRxRCCommandCustomerTable[];
