#include "Tavo_MWE_Customer.h"

// Tavo_MWE is defined wholly in the host's headers, so its type record, its virtual
// table and both its destructors are emitted into this library from here, where the
// customer class refers to them.
Tavo_MWE_Customer::Tavo_MWE_Customer() = default;
Tavo_MWE_Customer::~Tavo_MWE_Customer() = default;
